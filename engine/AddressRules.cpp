#include "engine/AddressRules.h"

#include <algorithm>
#include <cstdlib>

#include "core/AsciiCase.h"
#include "core/PictureAddress.h"
#include "core/ReplaceAll.h"
#include "platform/UrlSplitter.h"

namespace {

bool KeywordMatches(std::string_view url, const std::string& keyword) {
  if (keyword.empty()) return false;
  const size_t pos = FindFolded(url, keyword);
  return pos != std::string_view::npos && pos >= 1;
}

// The longest numeric reference, from "&#" to ";", that the decoder takes on;
// a longer span is left as it stands.
constexpr size_t MAX_REFERENCE_SPAN = 9;

// The bytes that Windows, FAT and exFAT refuse in a name, which a picture
// copied to a memory card or a phone would trip over.
bool IsRefusedNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || std::string_view("?*:\"<>|\\").find(c) != std::string_view::npos;
}

std::string WithoutRefusedBytes(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), IsRefusedNameByte, '_');
  return out;
}

}  // namespace

bool PassesKeywordFilter(std::string_view url, const std::vector<std::string>& includeKeys,
                         const std::vector<std::string>& excludeKeys) {
  if (!includeKeys.empty() &&
      std::none_of(includeKeys.begin(), includeKeys.end(), [&](const auto& key) { return KeywordMatches(url, key); }))
    return false;
  return std::none_of(excludeKeys.begin(), excludeKeys.end(), [&](const auto& key) { return KeywordMatches(url, key); });
}

std::string DecodeEntities(std::string_view text) {
  std::string work(text);
  ReplaceAll(work, "&gt;", ">");
  ReplaceAll(work, "&lt;", "<");
  ReplaceAll(work, "&amp;", "&");
  ReplaceAll(work, "&quot;", "\"");

  const size_t start = work.find("&#");
  if (start == std::string::npos || start == 0) return work;
  const size_t semicolon = work.find(';');
  if (semicolon == std::string::npos || semicolon < start + 3) return work;
  const size_t span = semicolon - start + 1;
  if (span > MAX_REFERENCE_SPAN) return work;

  const std::string sequence = work.substr(start, span);
  // Leading blanks, an optional sign, then digits: what the C library reads.
  const long number = std::strtol(sequence.c_str() + 2, nullptr, 10);
  if (number <= 0) return work;
  const char code = static_cast<char>(number & 0xFF);
  ReplaceAll(work, sequence, code == 0 ? std::string_view{} : std::string_view(&code, 1));
  return work;
}

bool IsPictureUrl(std::string_view text, bool modern) { return HasPictureExtension(text, modern); }

int FirstDrawAfterSeed(std::time_t seconds) {
  uint32_t state = static_cast<uint32_t>(seconds);
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

LocalFileName MakeLocalFileName(std::string_view url, int number, bool modern) {
  const size_t slash = url.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string_view name = segment;
  std::string_view extension;
  if (const size_t dot = segment.find('.'); dot != std::string_view::npos) {
    extension = segment.substr(dot);
    if (const size_t query = extension.find('?'); query != std::string_view::npos)
      extension = extension.substr(0, query);
    // A first "." deep in a query leaves hundreds of bytes as the
    // "extension", more than a name can hold: the segment is all name then.
    if (extension.size() <= MAX_EXTENSION_BYTES) {
      name = segment.substr(0, dot);
    } else {
      extension = {};
    }
  }
  LocalFileName out;
  out.name = modern ? WithoutRefusedBytes(name) : std::string(name);
  out.number = number;
  out.extension = modern ? WithoutRefusedBytes(extension) : std::string(extension);
  return out;
}

std::string PageFolderName(std::string_view page) {
  // Scheme, query and fragment go; host and path stay.
  if (const size_t scheme = page.find("://"); scheme != std::string_view::npos) page.remove_prefix(scheme + 3);
  page = page.substr(0, page.find_first_of("?#"));
  std::string name;
  for (const char c : page) {
    const bool kept = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
    // One "_" for a run of other bytes: "a//b" and "a/b" read alike.
    if (kept) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  while (!name.empty() && (name.front() == '.' || name.front() == '_')) name.erase(0, 1);
  if (name.size() > MAX_PAGE_FOLDER_BYTES) name.resize(MAX_PAGE_FOLDER_BYTES);
  // FAT and Windows drop a name's final dots.
  while (!name.empty() && name.back() == '.') name.pop_back();
  // "..", "." and nothing at all are no folder names.
  if (name.find_first_not_of('.') == std::string::npos) name = "page";
  return name;
}

bool AddHttpPrefix(std::string& url, size_t maxLength) {
  if (url.find("http://") != std::string::npos || url.find("HTTP://") != std::string::npos ||
      FindSecureScheme(url) != std::string::npos)
    return true;
  if (url.size() + 7 > maxLength) return false;
  url.insert(0, "http://");
  return true;
}
