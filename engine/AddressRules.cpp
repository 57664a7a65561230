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

// Windows and Linux both cap one file name at 255 bytes.
constexpr size_t MAX_NAME_BYTES = 255;

// Cuts text to at most n bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, size_t n) {
  if (text.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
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

LocalFileName MakeLocalFileName(std::string_view url, int number) {
  const size_t slash = url.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string_view name = segment;
  std::string_view extension;
  if (const size_t dot = segment.find('.'); dot != std::string_view::npos) {
    name = segment.substr(0, dot);
    extension = segment.substr(dot);
    if (const size_t query = extension.find('?'); query != std::string_view::npos)
      extension = extension.substr(0, query);
  }
  LocalFileName out;
  out.name.assign(name);
  out.suffix = "_" + std::to_string(number);
  out.suffix.append(extension);
  return out;
}

std::string JoinOutputPath(const std::string& folder, const LocalFileName& fileName, size_t maxPath) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  const size_t room = std::min(maxPath > path.size() ? maxPath - path.size() : 0, MAX_NAME_BYTES);
  if (fileName.suffix.size() > room) return {};
  std::string name = fileName.name;
  CutUtf8(name, room - fileName.suffix.size());
  return path + name + fileName.suffix;
}

bool AddHttpPrefix(std::string& url, size_t maxLength) {
  if (url.find("http://") != std::string::npos || url.find("HTTP://") != std::string::npos ||
      FindSecureScheme(url) != std::string::npos)
    return true;
  if (url.size() + 7 > maxLength) return false;
  url.insert(0, "http://");
  return true;
}
