#include "engine/DroppedText.h"

#include <algorithm>
#include <string>

#include "core/AsciiCase.h"
#include "core/BuildSettings.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/AddressRules.h"
#include "engine/PageQueue.h"
#include "platform/PictureMessage.h"
#include "platform/UrlSplitter.h"

namespace {

// A result link is recognised by its host's address prefix anywhere in the text.
bool HasHostPrefix(std::string_view text, std::string_view host) {
  if (text.find("http://" + std::string(host)) != std::string_view::npos) return true;
  // The search services answer over https today: "https://" in any letter case, then the host.
  for (size_t from = 0;;) {
    const size_t at = FindSecureScheme(text.substr(from));
    if (at == std::string_view::npos) return false;
    if (text.substr(from + at + 8, host.size()) == host) return true;
    from += at + 1;
  }
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool FitsTask(std::string_view url) { return !url.empty() && url.size() <= URL_MAX_LENGTH; }

// Only an http or https address is work: one of another scheme (javascript:,
// mailto:, data:, tel:, ftp:...) is left out like any other unusable text.
bool IsWebAddress(std::string_view url, SplitUrl& parts) {
  return ParseUrl(url, parts) && (parts.scheme == "http" || parts.scheme == "https");
}

// A result link from an https search page carries its picture's address
// percent-encoded as a whole ("https%3A%2F%2F...").
bool IsEncodedAddress(std::string_view value) {
  return StartsWithFolded(value, "http%3a%2f%2f") || StartsWithFolded(value, "https%3a%2f%2f");
}

// Every "%XX" as the byte it names, once; a "%" without two hex digits stays.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// An announced number: its leading decimal digits. A text of more than nine
// characters, or a value that a 16-bit field cannot hold, counts as not announced.
int16_t ReadAnnounced(std::string_view text) {
  constexpr size_t kMaxDigits = 9;
  if (text.size() > kMaxDigits) return 0;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value <= INT16_MAX ? static_cast<int16_t>(value) : 0;
}

// Every "%2520" (a blank escaped twice) loses the "25" after its percent sign.
// Doing so never forms a new "%2520", so one pass from the left leaves none.
std::string UnescapeDoubledBlanks(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    out += url[i];
    if (url.compare(i, 5, "%2520") == 0) i += 2;
  }
  return out;
}

// The text between `from` (after position `pos`) and the next `to`, and where
// that `to` begins; none when either marker is missing.
std::optional<std::pair<std::string_view, size_t>> Between(std::string_view text, size_t pos, std::string_view from,
                                                           std::string_view to) {
  const size_t start = text.find(from, pos);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t valueStart = start + from.size();
  const size_t end = text.find(to, valueStart);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(text.substr(valueStart, end - valueStart), end);
}

// imgurl=<picture>&...&h=<height>&w=<width>&sz=<size KB>&...
DroppedLink DecodeGoogleImageLink(std::string_view text, bool showWin) {
  const auto picture = Between(text, 0, "imgurl=", "&");
  if (!picture) return {};
  DroppedLink link;
  // Decoded once, an encoded address has its doubly escaped blanks singly escaped too.
  link.url = IsEncodedAddress(picture->first) ? PercentDecoded(picture->first) : UnescapeDoubledBlanks(picture->first);
  SplitUrl parts;
  if (!FitsTask(link.url) || HasControlCharacter(link.url) || !IsWebAddress(link.url, parts)) return {};
  link.kind = DroppedLink::PICTURE;
  link.confirm = showWin;

  // Height, width and size are taken only in this order; a value whose end
  // marker is missing stays 0, and so do the ones after it.
  const auto height = Between(text, picture->second, "&h=", "&w=");
  if (!height) return link;
  link.height = ReadAnnounced(height->first);
  const auto width = Between(text, height->second, "&w=", "&sz=");
  if (!width) return link;
  link.width = ReadAnnounced(width->first);
  const auto size = Between(text, width->second, "&sz=", "&");
  if (!size) return link;
  link.sizeKB = ReadAnnounced(size->first);
  return link;
}

// ir?u=<picture>&...: taken as it stands, never confirmed.
DroppedLink DecodeBaiduImageLink(std::string_view text) {
  const auto picture = Between(text, 0, "ir?u=", "&");
  SplitUrl parts;
  if (!picture || !FitsTask(picture->first) || !IsWebAddress(picture->first, parts)) return {};
  DroppedLink link;
  link.kind = DroppedLink::PICTURE;
  link.url = picture->first;
  return link;
}

bool IsFileUri(std::string_view entry) {
  return StartsWithFolded(entry, "file:");
}

}  // namespace

DroppedLink DecodeDroppedText(std::string_view text, bool showWin, bool modern) {
  if (HasControlCharacter(text)) return {};
  if (HasHostPrefix(text, SEARCH_GOOGLE_IMAGE_HOST) || HasHostPrefix(text, SEARCH_GOOGLE_WEB_HOST))
    return DecodeGoogleImageLink(text, showWin);
  if (HasHostPrefix(text, SEARCH_BAIDU_IMAGE_HOST)) return DecodeBaiduImageLink(text);

  SplitUrl parts;
  if (!IsWebAddress(text, parts) || !FitsTask(text)) return {};
  DroppedLink link;
  link.kind = IsPictureUrl(parts.object, modern) ? DroppedLink::PICTURE : DroppedLink::PAGE;
  link.confirm = showWin;
  link.url = text;
  return link;
}

bool PostDroppedLink(const DroppedLink& link, WindowHandle mainWindow) {
  switch (link.kind) {
    case DroppedLink::PICTURE: {
      auto task = MakePictureTask(link.url, link.width, link.height, link.sizeKB);
      return task && PostPictureFound(mainWindow, 0, std::move(task));
    }
    case DroppedLink::PAGE:
      g_PageQueue.push_back(link.url);
      return PostMessageTo(mainWindow, WM_PAGE_QUEUE, 0, 0);
    case DroppedLink::NOTHING:
      break;
  }
  return false;
}

std::optional<std::string> TextOfDrag(const DragOffer& offer) {
  std::optional<std::string> firstEntry;
  bool onlyFiles = true;
  if (offer.uriList) {
    // One entry a line (CR LF by the standard, a bare LF accepted); "#" opens a comment.
    std::string_view rest = *offer.uriList;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty() || line.front() == '#') continue;
      if (!firstEntry) firstEntry = std::string(line);
      if (!IsFileUri(line)) onlyFiles = false;
    }
    // Files dragged from a file manager are no addresses to grab, whatever text comes with them.
    if (firstEntry && onlyFiles) return std::nullopt;
  }
  if (offer.plainText) return offer.plainText;
  return firstEntry;
}
