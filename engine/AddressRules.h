#pragma once
// How the dispatcher treats a candidate's address: the keyword filter, the
// character references, the local file name and the output folder.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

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

// A local file name: the name taken from the address, then "_" + number + extension.
struct LocalFileName {
  std::string name;
  std::string suffix;
  std::string Whole() const { return name + suffix; }
};

// From the address's last segment (its query included).
LocalFileName MakeLocalFileName(std::string_view url, int number);

// folder + "/" + file name, the name part shortened (never the suffix) so that
// the path stays within maxPath characters and the file name within the file
// system's limit. Empty when even the suffix alone cannot fit.
std::string JoinOutputPath(const std::string& folder, const LocalFileName& fileName, size_t maxPath);

// "http://" in front unless the address holds "http://", "HTTP://" or
// "https://" in any letter case; false (address unchanged) when the prefixed
// address would pass maxLength.
bool AddHttpPrefix(std::string& url, size_t maxLength);
