#include "app/corvbar/SelectionScan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "core/AsciiCase.h"
#include "core/ReplaceAll.h"
#include "net/ImgTag.h"
#include "platform/UrlSplitter.h"

namespace {

// A page the browser does not say is secure is taken for a plain http page.
constexpr std::string_view kScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

bool IsPortNumber(std::string_view port) {
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last path segment names a page when one of these occurs in it.
constexpr std::array<std::string_view, 6> kPageExtensions = {".htm", ".asp", ".jsp", ".php", ".shtml", ".xml"};

// Browsers drop tabs and line breaks when they read an address; so do we,
// which also keeps one address on one line of the hand-off file.
std::string WithoutBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// The text that a numeric reference's value stands for: the byte value modulo
// 256, nothing for 0, a byte from 128 on as its Latin-1 character in UTF-8.
std::string ReferencedText(long value) {
  const unsigned char byte = static_cast<unsigned char>(value % 256);
  if (byte == 0) return {};
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// The common end of both scans: a value that fits its buffer is resolved, and
// the address, when it fits too, is decoded and collected. Pictures take their
// parent folders from the server's root: "../img/a.gif" becomes "/img/a.gif".
// Values of other schemes (javascript:, mailto:, data:, tel:) name nothing to fetch.
void Collect(std::string_view found, std::string_view base, size_t limit, bool rootParents, CollectedUrls& out) {
  std::string value = WithoutBreaks(found);
  if (value.size() > limit) return;
  const ValueKind kind = KindOfValue(value);
  if (kind == ValueKind::OtherScheme) return;
  if (rootParents && kind != ValueKind::Absolute && value.find("..") != std::string::npos) value.erase(0, 2);
  std::string url = Resolve(value, base);
  if (url.size() > limit) return;
  DecodeUrlEntities(url);
  out.Add(std::move(url));
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from) {
  return FindFolded(text, pattern, from);
}

std::string PageBase(std::string_view hostname, std::string_view pathname, std::string_view protocol,
                     std::string_view port) {
  std::string path = WithoutBreaks(pathname);
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && path.size() - slash > 1) {
    const std::string_view last = std::string_view(path).substr(slash);
    for (std::string_view extension : kPageExtensions) {
      if (last.find(extension) != std::string_view::npos) {
        path.resize(slash);
        break;
      }
    }
  }
  std::string base(FindNoCase(protocol, "https:") == 0 ? kSecureScheme : kScheme);
  base += WithoutBreaks(hostname);
  if (IsPortNumber(port)) {
    base += ':';
    base += port;
  }
  return base + path;
}

std::string Resolve(std::string_view value, std::string_view base) {
  if (KindOfValue(value) == ValueKind::Absolute) return std::string(value);
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (!value.empty() && value.front() == '/') {
    // "//host/path" takes the page's scheme; "/path" its scheme, host and port.
    UrlViews parts;
    if (!SplitUrlViews(base, parts)) return std::string(base);
    std::string url(parts.scheme);
    url += ':';
    if (value.substr(0, 2) != "//") {
      url += "//";
      url += parts.hostAndPort;
    }
    return url + std::string(value);
  }
  return std::string(base) + "/" + std::string(value);
}

void DecodeUrlEntities(std::string& url) {
  ReplaceAll(url, "&gt;", ">");
  ReplaceAll(url, "&lt;", "<");
  ReplaceAll(url, "&amp;", "&");
  ReplaceAll(url, "&quot;", "\"");

  const size_t p = url.find("&#");
  if (p == std::string::npos || p == 0) return;
  const size_t t = url.find(';', p);
  if (t == std::string::npos || t <= p + 2) return;
  const std::string ref = url.substr(p, t - p + 1);
  if (ref.size() > NUMERIC_REFERENCE_MAX) return;
  // Read as the C library reads a decimal number: blanks and a sign first, up to the first non-digit.
  const long value = std::strtol(ref.c_str() + 2, nullptr, 10);
  if (value <= 0) return;
  ReplaceAll(url, ref, ReferencedText(value));
}

CollectedUrls::CollectedUrls() : m_seen(0, HashAt{&m_urls}, EqualAt{&m_urls}) {}

bool CollectedUrls::Add(std::string url) {
  m_urls.push_back(std::move(url));
  if (!m_seen.insert(m_urls.size() - 1).second) {
    m_urls.pop_back();
    return true;
  }
  if (m_urls.size() <= HANDOFF_LINES_MAX) return true;
  m_seen.erase(m_urls.size() - 1);
  m_urls.pop_back();
  m_bOverflowed = true;
  return false;
}

void ScanLinks(std::string_view text, std::string_view base, CollectedUrls& out) {
  size_t pos = 0;
  for (;;) {
    const size_t s = FindNoCase(text, "href=\"", pos);
    if (s == std::string_view::npos) return;
    const size_t start = s + 6;
    const size_t e = text.find('"', start);
    if (e == std::string_view::npos) return;
    Collect(text.substr(start, e - start), base, LINK_URL_MAX, false, out);
    if (out.Overflowed()) return;
    pos = e + 1;
  }
}

namespace {

// Follows the links ("a" tags) of a text up to each img, so that a thumbnail
// inside a link to a picture can give that picture. Each "<" of the text is
// looked at once, however many img tags there are.
class OpenLink {
 public:
  explicit OpenLink(std::string_view text) : m_text(text) {}
  // The picture of the link open at position at (none outside a link or in a link to no picture).
  std::optional<std::string_view> PictureAt(size_t at) {
    while (m_pos < at) {
      const size_t lt = m_text.find('<', m_pos);
      if (lt == std::string_view::npos || lt >= at) {
        m_pos = at;
        break;
      }
      switch (KindOfAnchorTag(m_text.data() + lt, m_text.size() - lt)) {
        case AnchorTag::Closing:
          m_picture.reset();
          m_pos = lt + 3;
          break;
        case AnchorTag::Opening: {
          const size_t gt = m_text.find('>', lt);
          m_picture = gt == std::string_view::npos ? std::nullopt : LinkedPictureValue(m_text.substr(lt, gt - lt + 1));
          m_pos = gt == std::string_view::npos ? m_text.size() : gt + 1;
          break;
        }
        default:
          m_pos = lt + 1;
          break;
      }
    }
    return m_picture;
  }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
  std::optional<std::string_view> m_picture;
};

}  // namespace

void ScanPictures(std::string_view text, std::string_view base, CollectedUrls& out, bool modern, bool linked) {
  OpenLink link(text);
  constexpr std::string_view kSrc = "src=\"";
  // A tag without a src value takes the next one in the text, even a later
  // tag's. That value is found once and kept for every tag before it, and
  // collected once (the same value gives the same address, which the list
  // would drop), so a long run of such tags costs one pass, not one per tag.
  size_t src = 0, srcEnd = 0;  // the next value's opening and closing quote
  bool srcFound = false;
  size_t collected = std::string_view::npos;  // the value last collected
  size_t pos = 0;
  for (;;) {
    const size_t i = FindNoCase(text, "<img", pos);
    if (i == std::string_view::npos) return;
    const size_t g = text.find('>', i);
    if (modern && g != std::string_view::npos) {
      std::optional<std::string_view> value;
      if (linked) value = link.PictureAt(i);
      if (!value) value = ModernPictureValue(text.substr(i, g - i + 1));
      if (value) {
        Collect(*value, base, PICTURE_URL_MAX, true, out);
        if (out.Overflowed()) return;
        pos = g + 1;
        continue;
      }
    }
    if (!srcFound || src < i) {
      const size_t s = FindNoCase(text, kSrc, i);
      if (s == std::string_view::npos) return;
      const size_t q = text.find('"', s + kSrc.size());
      if (q == std::string_view::npos) return;
      src = s;
      srcEnd = q;
      srcFound = true;
    }
    if (g == std::string_view::npos) return;
    const std::string_view value = text.substr(src + kSrc.size(), srcEnd - src - kSrc.size());
    // A placeholder written into the page stands for the picture loaded later.
    if (src != collected && !(modern && IsDataAddress(value))) Collect(value, base, PICTURE_URL_MAX, true, out);
    if (out.Overflowed()) return;
    collected = src;
    pos = g + 1;
  }
}
