/*
 * Tells what a response body is from its first bytes and its Content-Type. PictureExtensionOfBytes
 * tries magic numbers in a fixed order, and the first that matches wins. PictureExtensionOfType
 * looks the type up in a lower-case table, so it expects the folded type MediaTypeOf gives.
 * NotAPictureReason builds on both, and bytes that begin a picture outweigh any type.
 */
#include "net/PictureType.h"

#include <avif/avif.h>

#include <array>

#include "core/AsciiCase.h"

namespace {

// Whether the file type box says AVIF by its major brand or any compatible
// one: libavif's own check.
bool IsAvifBrand(std::string_view bytes) {
  const avifROData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  return avifPeekCompatibleFileType(&data) == AVIF_TRUE;
}

bool Begins(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// Whether the bytes at pos are magic; false for bytes that end before.
bool HasAt(std::string_view bytes, size_t pos, std::string_view magic) {
  // The size test comes first because substr(pos) throws when pos is past the end: four bytes
  // checked at 8 give false.
  return bytes.size() >= pos && Begins(bytes.substr(pos), magic);
}

// The bytes after a byte order mark and white space, where a text document's
// first tag stands.
std::string_view TextStart(std::string_view bytes) {
  if (Begins(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // A body of nothing but blanks gives an empty view, which begins no tag.
  const size_t start = bytes.find_first_not_of(" \t\r\n\f");
  return start == std::string_view::npos ? std::string_view() : bytes.substr(start);
}

bool IsSvg(std::string_view bytes) {
  const std::string_view text = TextStart(bytes);
  // A body led by a prolog counts as SVG only when "<svg" occurs somewhere in it and "<html"
  // nowhere, so an XHTML page holding inline SVG is not taken for one.
  if (!Begins(text, "<")) return false;
  // An XML declaration, comments or a doctype may come before the root.
  return StartsWithFolded(text, "<svg") ||
         ((Begins(text, "<?xml") || Begins(text, "<!")) && FindFolded(text, "<svg") != std::string_view::npos &&
          FindFolded(text, "<html") == std::string_view::npos);
}

bool IsHtmlDocument(std::string_view bytes) {
  const std::string_view text = TextStart(bytes);
  static constexpr std::array<std::string_view, 6> kStarts = {"<!doctype html", "<html", "<head",
                                                              "<body", "<!--", "<script"};
  for (std::string_view start : kStarts)
    if (StartsWithFolded(text, start)) return true;
  // An XML declaration before an XHTML page.
  return Begins(text, "<?xml") && FindFolded(text, "<html") != std::string_view::npos;
}

}  // namespace

std::string MediaTypeOf(std::string_view contentType) {
  // With no ';', find gives npos and the whole value is kept: "image/png; charset=x" gives
  // "image/png".
  std::string_view value = contentType.substr(0, contentType.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return FoldedCopy(value);
}

std::string_view PictureExtensionOfBytes(std::string_view bytes) {
  if (Begins(bytes, "\xFF\xD8\xFF")) return ".jpg";
  if (Begins(bytes, "\x89PNG\r\n\x1A\n")) return ".png";
  if (Begins(bytes, "GIF87a") || Begins(bytes, "GIF89a")) return ".gif";
  if (Begins(bytes, "RIFF") && HasAt(bytes, 8, "WEBP")) return ".webp";
  // An ISO media file names its "ftyp" box at offset 4; libavif then judges the brands.
  if (HasAt(bytes, 4, "ftyp") && IsAvifBrand(bytes)) return ".avif";
  if (Begins(bytes, "BM") && bytes.size() >= 14) return ".bmp";
  // The explicit length keeps the NUL bytes, which a plain literal would end at, leaving an empty
  // magic that every body begins.
  if (Begins(bytes, std::string_view("\0\0\1\0", 4))) return ".ico";
  if (IsSvg(bytes)) return ".svg";
  return {};
}

std::string_view PictureExtensionOfType(std::string_view mediaType) {
  struct Known {
    std::string_view type, extension;
  };
  static constexpr std::array<Known, 11> kTypes = {{{"image/jpeg", ".jpg"},
                                                   {"image/pjpeg", ".jpg"},
                                                   {"image/png", ".png"},
                                                   {"image/gif", ".gif"},
                                                   {"image/webp", ".webp"},
                                                   {"image/avif", ".avif"},
                                                   {"image/svg+xml", ".svg"},
                                                   {"image/bmp", ".bmp"},
                                                   {"image/x-ms-bmp", ".bmp"},
                                                   {"image/x-icon", ".ico"},
                                                   {"image/vnd.microsoft.icon", ".ico"}}};
  // The comparison is exact, so "image/JPEG" matches only after MediaTypeOf has folded it.
  for (const Known& known : kTypes)
    if (mediaType == known.type) return known.extension;
  return {};
}

std::string NotAPictureReason(std::string_view mediaType, std::string_view firstBytes) {
  if (!PictureExtensionOfBytes(firstBytes).empty()) return {};
  if (mediaType == "text/html" || mediaType == "application/xhtml+xml" || mediaType == "text/plain")
    return "not a picture: " + std::string(mediaType);
  if (IsHtmlDocument(firstBytes)) return "not a picture: an HTML page";
  // An unknown kind passes: "application/octet-stream" with unfamiliar bytes may still be a
  // picture.
  return {};
}
