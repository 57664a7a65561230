#pragma once
// How the dispatcher treats a candidate's address: the keyword filter, the
// character references, the local file name and the output folder.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/LocalFileName.h"

// False when an include list exists and no include keyword matches, or when
// an exclude keyword matches. A keyword matches when its first occurrence
// (ASCII case folded) begins after the address's first character.
bool PassesKeywordFilter(std::string_view url, const std::vector<std::string>& includeKeys,
                         const std::vector<std::string>& excludeKeys);

// Whether a text names a picture: it contains ".jpg", ".gif", ".JPG", ".GIF",
// ".bmp", ".BMP", ".jpeg" or ".JPEG" anywhere, case-sensitive ("a.Jpg" is no
// picture); with today's formats (modern, ModernPictures=1) also .png, .webp,
// .avif, .svg, .jfif, .ico and the original ones in any letter case, at the
// end of a name (HasPictureExtension).
bool IsPictureUrl(std::string_view text, bool modern);

// The four named references, then the first numeric one only.
std::string DecodeEntities(std::string_view text);

// The first draw of the C runtime's generator seeded with `seconds`: 0 to 32767.
int FirstDrawAfterSeed(std::time_t seconds);

// A local file name from the address's last segment (its query included): the
// text before its first "." as the name, the rest up to a "?" as the
// extension, number between them. An extension longer than any real one
// (MAX_EXTENSION_BYTES, as when the first "." lies in a query) is part of the
// name. With modern set, the bytes common file systems refuse in a name
// (? * : " < > | \ and control bytes) become "_".
constexpr size_t MAX_EXTENSION_BYTES = 95;
LocalFileName MakeLocalFileName(std::string_view url, int number, bool modern = false);

// The folder of a page's pictures inside the output folder: the page's host
// and path, with "_" for every byte outside letters, digits, "." and "-" (so
// that any file system takes it), at most MAX_PAGE_FOLDER_BYTES, never
// beginning with ".". Pages differ in more than this name: the dispatcher
// keeps them apart.
constexpr size_t MAX_PAGE_FOLDER_BYTES = 100;
std::string PageFolderName(std::string_view page);

// "http://" in front unless the address holds "http://", "HTTP://" or
// "https://" in any letter case; false (address unchanged) when the prefixed
// address would pass maxLength.
bool AddHttpPrefix(std::string& url, size_t maxLength);
