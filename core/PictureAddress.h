#pragma once
// Whether an address names a picture by the extension in it. Shared by every
// road that tells a picture from a page: New Download, a drop, a link
// hand-off, the command line, and the thumbnails' links on a page.
#include <string_view>

// The original rule: ".jpg", ".gif", ".JPG", ".GIF", ".bmp", ".BMP", ".jpeg"
// or ".JPEG" anywhere in the text, letter case as written (so "a.Jpg" and
// "a.png" are not pictures, and "show.jpg.html" is one).
//
// With today's formats (modern) the text is also a picture when its path and
// query (the text after the scheme's "://" and host, if it has them, up to any
// "#") hold one of .jpg .jpeg .jfif .gif .bmp .png .webp .avif .svg .ico in
// any letter case, ending the text or followed by a character that is no
// letter or digit: "a.PNG", "a.webp?w=640" and "a.Jpg" are pictures, while
// "a.icon" and a host named "png.example" are not.
bool HasPictureExtension(std::string_view text, bool modern);
