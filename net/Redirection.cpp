#include "net/Redirection.h"

#include <cstring>

#include "core/AsciiCase.h"
#include "platform/UrlSplitter.h"

int RedirectionStatus(const char* header) {
  if (!header || std::strncmp(header, "HTTP/", 5) != 0) return 0;
  const char* space = std::strchr(header, ' ');
  const char* lineEnd = std::strchr(header, '\n');
  if (!space || (lineEnd && space > lineEnd)) return 0;
  int code = 0;
  for (int i = 1; i <= 3; ++i) {
    const char c = space[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  const char after = space[4];
  if (after != ' ' && after != '\r' && after != '\n' && after != '\0') return 0;
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308 ? code : 0;
}

void LocationFinder::Feed(const char* data, size_t n) {
  static constexpr std::string_view NAME = "location:";
  for (size_t i = 0; i < n && !m_bDone; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (m_bInValue) {
        m_bDone = true;
        while (!m_strValue.empty() && (m_strValue.back() == ' ' || m_strValue.back() == '\t')) m_strValue.pop_back();
      }
      m_nMatched = 0;
      m_bOtherLine = false;
    } else if (m_bInValue) {
      if (c == '\r' || (m_strValue.empty() && (c == ' ' || c == '\t'))) continue;
      if (m_strValue.size() >= LOCATION_MAX_BYTES) {
        m_strValue.clear();
        m_bDone = true;
      } else {
        m_strValue += c;
      }
    } else if (!m_bOtherLine) {
      if (EqualsFolded(c, NAME[m_nMatched])) {
        if (++m_nMatched == NAME.size()) m_bInValue = true;
      } else {
        m_bOtherLine = true;
      }
    }
  }
}

std::string_view LocationFinder::Value() const { return m_bDone ? std::string_view(m_strValue) : std::string_view(); }

bool NextAddress(const std::string& current, std::string_view location, std::string& next) {
  if (!ResolveLocation(current, location, next)) return false;
  SplitUrl from;
  SplitUrl to;
  if (!ParseUrl(current, from) || !ParseUrl(next, to)) return false;
  if (to.scheme != "http" && to.scheme != "https") return false;
  return !(from.scheme == "https" && to.scheme == "http");
}
