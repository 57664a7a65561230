#pragma once
// Whether an address names a picture by the extension in it. Shared by every
// road that tells a picture from a page: New Download, a drop, a link
// hand-off, the command line, and the thumbnails' links on a page.
#include <string_view>

// The original rule: ".jpg", ".gif", ".JPG", ".GIF", ".bmp", ".BMP", ".jpeg"
// or ".JPEG" anywhere in the text, letter case as written (so "a.Jpg" and
// "a.png" are not pictures, and "show.jpg.html" is one).
//
// With today's formats (modern) the text is also a picture when
// NamesTodaysPicture holds.
bool HasPictureExtension(std::string_view text, bool modern);

// Today's rule alone: the text's path and query (what follows the scheme's
// "://" and the host, if it has them, up to any "#") hold one of .jpg .jpeg
// .jfif .gif .bmp .png .webp .avif .svg .ico in any letter case where a name
// ends: at the end or before a character that is no letter, digit, ".", "-"
// or "_". "a.PNG", "a.webp?w=640", "a.Jpg" and "get?f=a.png" are pictures;
// "a.icon", "show.jpg.html" and a host named "png.example" are not.
bool NamesTodaysPicture(std::string_view text);

// Whether extension (".png") is one of those today's rule knows, in any
// letter case.
bool IsTodaysPictureExtension(std::string_view extension);
