#include "net/PageScanner.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "core/AsciiCase.h"
#include "core/PictureTask.h"
#include "net/ImgTag.h"
#include "platform/PictureMessage.h"

namespace {

// Lower-case last path segments that name a page rather than a directory.
constexpr const char* kPageExtensions[] = {".htm", ".asp", ".jsp", ".php", ".phtml", ".shtml", ".xml"};

bool IsQuote(char c) { return c == '"' || c == '\''; }

// "i", "m", "g" in either case, each.
bool IsImgName(const char* p) { return StartsWithFolded(std::string_view(p, 3), "img"); }

// Appends text to a zero-terminated fixed buffer of length len; false (and
// nothing written) when the result would not fit.
template <size_t N>
bool Append(char (&dst)[N], size_t& len, std::string_view text) {
  if (text.size() > N - 1 - len) return false;
  if (text.empty()) return true;
  std::memcpy(dst + len, text.data(), text.size());
  len += text.size();
  dst[len] = 0;
  return true;
}

// Just after the "//" of the page address's first "http://" (as written) or
// "https://" (any letter case), whichever comes first; null when it has neither.
const char* HostStart(std::string_view page) {
  const size_t plain = page.find("http://");
  const size_t secure = FindSecureScheme(page);
  if (plain == std::string_view::npos && secure == std::string_view::npos) return nullptr;
  return plain < secure ? page.data() + plain + 7 : page.data() + secure + 8;
}

}  // namespace

bool PageScanner::ComputeBaseUrl(const char* pageUrl) {
  std::memset(m_szBaseUrl, 0, sizeof(m_szBaseUrl));
  m_strPage.clear();
  if (!pageUrl) return false;
  const size_t len = strnlen(pageUrl, sizeof(m_szBaseUrl));
  if (len >= sizeof(m_szBaseUrl)) return false;

  const char* const hostStart = HostStart(std::string_view(pageUrl, len));
  if (!hostStart) return false;

  size_t baseLen = len;
  if (std::strchr(hostStart, '/')) {
    const char* last = std::strrchr(pageUrl, '/');
    if (last[1] != 0) {
      char segment[SCAN_URL_BUFFER_SIZE];
      size_t n = 0;
      for (const char* p = last; *p; ++p, ++n) {
        const char c = *p;
        segment[n] = FoldAscii(c);
      }
      segment[n] = 0;
      for (const char* ext : kPageExtensions) {
        if (std::strstr(segment, ext)) {
          baseLen = static_cast<size_t>(last - pageUrl);
          break;
        }
      }
    }
  }
  std::memcpy(m_szBaseUrl, pageUrl, baseLen);
  m_szBaseUrl[baseLen] = 0;
  m_strPage.assign(pageUrl, len);
  return true;
}

size_t PageScanner::ScanText(size_t carry, size_t read) {
  if (carry > SCAN_BUFFER_SIZE - 1) carry = SCAN_BUFFER_SIZE - 1;
  if (read > Room(carry)) read = Room(carry);
  char* const text = m_szText;
  const size_t len = carry + read;
  text[len] = 0;

  size_t pos = 0;       // where the search for the next "<" goes on
  size_t consumed = 0;  // text before this has been handled and is never scanned again

  if (m_bSkippingTag) {
    const void* gt = std::memchr(text, '>', len);
    if (!gt) return 0;
    m_bSkippingTag = false;
    pos = consumed = static_cast<size_t>(static_cast<const char*>(gt) - text) + 1;
  }

  while (pos < len) {
    const void* found = std::memchr(text + pos, '<', len - pos);
    if (!found) break;
    const size_t start = static_cast<size_t>(static_cast<const char*>(found) - text);
    const bool img = len - start >= 4 && IsImgName(text + start + 1);
    // A link's start or end, when thumbnails give the pictures they link to.
    // One cut short by the chunk's end is seen again with the next chunk,
    // which begins with the bytes kept below.
    const AnchorTag anchor = img || !FollowsLinks() ? AnchorTag::None : KindOfAnchorTag(text + start, len - start);
    if (anchor == AnchorTag::Closing) {
      m_strLinkedPicture.clear();
      pos = consumed = start + 3;
      continue;
    }
    if (!img && anchor != AnchorTag::Opening) {
      pos = start + 1;
      continue;
    }
    // A new link forgets the last one's picture, also when it cannot be read.
    if (anchor == AnchorTag::Opening) m_strLinkedPicture.clear();
    const size_t nameEnd = img ? 4 : 2;
    const void* gt = std::memchr(text + start + nameEnd, '>', len - start - nameEnd);
    if (!gt) {
      // The tag goes on in the next chunk. Once it fills the whole body
      // buffer it is dropped: carrying it on would leave no room to read and
      // end the page, so its ">" is looked for in the chunks to come.
      const size_t rest = len - start;
      if (rest >= SCAN_BUFFER_SIZE - 1) {
        m_bSkippingTag = true;
        return 0;
      }
      std::memmove(text, text + start, rest);
      return rest;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(gt) - text);
    const size_t tagLen = end - start + 1;
    if (tagLen < IMG_TAG_BUFFER_SIZE) {
      char tag[IMG_TAG_BUFFER_SIZE];
      std::memcpy(tag, text + start, tagLen);
      tag[tagLen] = 0;
      if (img)
        ScanImgTag(tag);
      else
        ScanAnchorTag(std::string_view(tag, tagLen));
    }
    pos = consumed = end + 1;
  }

  // No tag is open: keep the last few bytes, so that an "<img" cut by the
  // chunk's end is found with the next chunk. Bytes of a tag already handled
  // are not kept, so no tag is seen twice.
  const size_t tail = len - consumed < SCAN_CARRY_BYTES ? len - consumed : SCAN_CARRY_BYTES;
  std::memmove(text, text + len - tail, tail);
  return tail;
}

bool PageScanner::Feed(const char* data, size_t n) {
  while (n > 0) {
    const size_t room = Room(m_Carry) - m_Filled;
    if (room == 0) return false;  // never loop on a full buffer
    const size_t take = n < room ? n : room;
    std::memcpy(m_szText + m_Carry + m_Filled, data, take);
    m_Filled += take;
    data += take;
    n -= take;
    if (take == room) {
      m_Carry = ScanText(m_Carry, m_Filled);
      m_Filled = 0;
    }
  }
  return true;
}

void PageScanner::Finish() {
  if (m_Filled == 0) return;
  m_Carry = ScanText(m_Carry, m_Filled);
  m_Filled = 0;
}

bool PageScanner::PictureValue(const char* tag, std::string_view& value) const {
  if (m_bModernPictures) {
    if (const auto modern = ModernPictureValue(tag)) {
      value = *modern;
      return true;
    }
  }
  const char* attr = std::strstr(tag, "src=");
  if (!attr) attr = std::strstr(tag, "SRC=");
  if (!attr) return false;

  const char* start = attr + 4;
  if (IsQuote(*start)) ++start;
  const char* stop = std::strchr(start, ' ');
  if (!stop) stop = std::strchr(start, '>');
  if (!stop) return false;
  const char* last = stop - 1;
  if (IsQuote(*last)) --last;

  // An empty value, or an opening quote right before a space, leaves nothing.
  value = last >= start ? std::string_view(start, static_cast<size_t>(last - start) + 1) : std::string_view();
  // A placeholder written into the page stands for the picture loaded later.
  return !(m_bModernPictures && IsDataAddress(value));
}

void PageScanner::ScanAnchorTag(std::string_view tag) {
  m_strLinkedPicture.clear();
  if (const auto linked = LinkedPictureValue(tag); linked && linked->size() < SCAN_URL_BUFFER_SIZE)
    m_strLinkedPicture.assign(*linked);
}

void PageScanner::ScanImgTag(const char* tag) {
  // A thumbnail inside a link to a picture gives that picture instead.
  std::string_view ref = m_strLinkedPicture;
  if (ref.empty() && !PictureValue(tag, ref)) return;
  if (ref.size() >= SCAN_URL_BUFFER_SIZE) return;
  const ValueKind kind = KindOfValue(ref);
  // javascript:, mailto:, data: and the like name no picture to fetch.
  if (kind == ValueKind::OtherScheme) return;

  // Only the first len bytes count: the buffer is not cleared for every tag.
  char address[SCAN_URL_BUFFER_SIZE];
  size_t len = 0;
  if (kind == ValueKind::Absolute) {
    Append(address, len, ref);
  } else if (!ref.empty() && ref.front() == '/') {
    // "//host/path" takes the page's scheme; "/path" its scheme, host and
    // port (a picture of a page on its own port lives on that server too).
    UrlViews base;
    if (!SplitUrlViews(m_szBaseUrl, base)) return;
    if (!Append(address, len, base.scheme) || !Append(address, len, ":")) return;
    if (ref.substr(0, 2) != "//" && (!Append(address, len, "//") || !Append(address, len, base.hostAndPort)))
      return;
    if (!Append(address, len, ref)) return;
  } else {
    if (!Append(address, len, std::string_view(m_szBaseUrl, strnlen(m_szBaseUrl, sizeof(m_szBaseUrl)))))
      return;
    if ((len == 0 || address[len - 1] != '/') && !Append(address, len, "/")) return;
    if (!Append(address, len, ref)) return;
  }
  const std::string_view url(address, len);

  // Recently offered: not again. A repeat sighting moves the entry to the
  // back, away from the end a full list forgets: a picture the page keeps
  // referring to (a spacer, a logo) stays known however long the page is.
  if (const auto known = m_RecentIndex.find(url); known != m_RecentIndex.end()) {
    m_RecentPictures.splice(m_RecentPictures.end(), m_RecentPictures, known->second);
    ++m_nSkippedRecent;
    return;
  }

  UrlViews parts;
  if (!SplitUrlViews(url, parts)) return;
  std::unique_ptr<PictureTask> task = MakePictureTask(url);
  if (task) task->m_strPage = m_strPage;
  PostPictureFound(m_hWndOwner, 1, std::move(task));
  ++m_nOffered;

  if (m_RecentPictures.size() >= RECENT_PICTURES_MAX) {
    m_RecentIndex.erase(m_RecentPictures.front());
    m_RecentPictures.pop_front();
  }
  m_RecentPictures.emplace_back(url);
  m_RecentIndex.emplace(m_RecentPictures.back(), std::prev(m_RecentPictures.end()));
}

void PageScanner::ClearRecentPictures() {
  m_RecentIndex.clear();
  m_RecentPictures.clear();
}
