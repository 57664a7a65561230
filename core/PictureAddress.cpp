/*
 * Decides from its extension whether an address names a picture. The original rule looks for eight
 * fixed extensions anywhere in the text, in the letter case written. Today's rule checks ten
 * extensions, case-folded, in the path and query only, and only where a name ends.
 * HasPictureExtension combines them and applies today's rule only when modern is set.
 */
#include "core/PictureAddress.h"

#include <algorithm>
#include <array>

#include "core/AsciiCase.h"

namespace {

bool HasOriginalExtension(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kExtensions = {".jpg", ".gif", ".JPG", ".GIF",
                                                                  ".bmp", ".BMP", ".jpeg", ".JPEG"};
  for (std::string_view ext : kExtensions)
    if (text.find(ext) != std::string_view::npos) return true;
  return false;
}

// A character that goes on a name rather than ending it.
bool ContinuesName(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
         c == '_';
}

// What a server sees of an address: its path and query.
std::string_view PathAndQuery(std::string_view text) {
  // The fragment is dropped first, so an extension after "#" never counts; without "://" the whole
  // text is taken as the path.
  text = text.substr(0, text.find('#'));
  const size_t scheme = text.find("://");
  if (scheme == std::string_view::npos) return text;
  const size_t slash = text.find('/', scheme + 3);
  // The host is skipped, so a host like "png.example" never matches.
  return slash == std::string_view::npos ? std::string_view() : text.substr(slash);
}

constexpr std::array<std::string_view, 10> kTodaysExtensions = {".jpg", ".jpeg", ".jfif", ".gif",  ".bmp",
                                                                ".png", ".webp", ".avif", ".svg", ".ico"};

}  // namespace

bool IsTodaysPictureExtension(std::string_view extension) {
  return std::any_of(kTodaysExtensions.begin(), kTodaysExtensions.end(),
                     [&](std::string_view known) { return EqualsFoldedText(extension, known); });
}

bool NamesTodaysPicture(std::string_view text) {
  const std::string_view path = PathAndQuery(text);
  for (std::string_view ext : kTodaysExtensions) {
    // Every occurrence is tried: in "a.png.html/b.png" the first fails and the second succeeds.
    for (size_t at = FindFolded(path, ext); at != std::string_view::npos; at = FindFolded(path, ext, at + 1)) {
      const size_t end = at + ext.size();
      if (end == path.size() || !ContinuesName(path[end])) return true;
    }
  }
  return false;
}

bool HasPictureExtension(std::string_view text, bool modern) {
  return HasOriginalExtension(text) || (modern && NamesTodaysPicture(text));
}
