#include "net/HttpHeader.h"

#include <cstring>
#include <string_view>

#include "core/AsciiCase.h"
#include "net/RefusedAnswer.h"

namespace {

constexpr size_t STATUS_LINE_LIMIT = 31;       // this many characters or more: refused
constexpr size_t LENGTH_WINDOW = 31;           // characters looked at from the "C" of the field
constexpr std::string_view LENGTH_FIELD = "content-length";  // field names know no case

// Where the length field's line starts, or npos. The name must open a header
// line and end there: "content-length:" is the same field, while a field such
// as "X-Original-Content-Length" that merely holds the words is another one.
size_t FindLengthField(std::string_view text) {
  for (size_t start = 0; start < text.size();) {
    const std::string_view line = text.substr(start);
    if (line.size() > LENGTH_FIELD.size()) {
      const char next = line[LENGTH_FIELD.size()];
      if (StartsWithFolded(line, LENGTH_FIELD) && (next == ':' || next == '=' || next == ' ' || next == '\t')) return start;
    }
    const size_t lineEnd = text.find('\n', start);
    if (lineEnd == std::string_view::npos) break;
    start = lineEnd + 1;
  }
  return std::string_view::npos;
}

// Where the first line feed at or after `from` stands, or n.
size_t NextLineFeed(const char* data, size_t from, size_t n) {
  const void* feed = std::memchr(data + from, '\n', n - from);
  return feed ? static_cast<size_t>(static_cast<const char*>(feed) - data) : n;
}

}  // namespace

int CheckStatusLine(const char* header) {
  if (!header) return 0;
  const std::string_view text(header);
  // A header cut short by the server still has a status line: all it sent.
  const std::string_view line = text.substr(0, text.find('\n'));
  if (line.empty() || line.size() >= STATUS_LINE_LIMIT) return 0;
  if (line.find("200") != std::string_view::npos) return 2;
  if (line.find("206") != std::string_view::npos) return 3;
  if (line.find("404") != std::string_view::npos) return 11;
  return 0;
}

uint64_t ParseContentLength(const char* header) {
  if (!header) return 0;
  const std::string_view text(header);
  const size_t start = FindLengthField(text);
  if (start == std::string_view::npos) return 0;
  const std::string_view window = text.substr(start, LENGTH_WINDOW);

  const size_t lineEnd = window.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd < 1 || lineEnd > 30) return 0;
  // The separator belongs to this field's own line: an "=" on the next header
  // line must not hide the ":" of a well-formed field.
  const std::string_view line = window.substr(0, lineEnd);
  size_t separator = line.find('=');
  if (separator == std::string_view::npos) separator = line.find(':');
  if (separator == std::string_view::npos || separator < 1) return 0;

  std::string_view value = line.substr(separator + 1);
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);

  // The window bounds the value text to 15 characters, so 64 bits hold any
  // number it can spell.
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\v' || value[i] == '\f' ||
                              value[i] == '\r'))
    ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  uint64_t length = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    length = length * 10 + static_cast<uint64_t>(value[i] - '0');
  return negative ? 0 : length;
}

size_t HeaderEndFinder::Feed(const char* data, size_t n) {
  for (size_t i = 0; i < n && !m_bDone; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (!m_bLineHasText) {
        m_bDone = true;
        return i + 1;
      }
      m_bLineHasText = false;
    } else if (c != '\r') {
      // A line with a character in it cannot end the header: on to its line feed.
      m_bLineHasText = true;
      i = NextLineFeed(data, i + 1, n) - 1;
    }
  }
  return m_bDone ? 0 : n;
}

void HeaderFieldFinder::Feed(const char* data, size_t n) {
  for (size_t i = 0; i < n && !m_bDone; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (m_bInValue) {
        while (m_strValue.size() > m_nValueStart && (m_strValue.back() == ' ' || m_strValue.back() == '\t'))
          m_strValue.pop_back();
        m_bInValue = false;
        m_bFound = true;
        m_nValueStart = m_strValue.size();
        m_bDone = !m_bList;
      }
      m_nMatched = 0;
      m_bOtherLine = false;
    } else if (m_bInValue) {
      const bool lineEmpty = m_strValue.size() == m_nValueStart;
      if (c == '\r' || (lineEmpty && (c == ' ' || c == '\t'))) continue;
      // A later line of a list field joins the value after a comma.
      const bool joins = lineEmpty && !m_strValue.empty();
      if (m_strValue.size() + (joins ? 2 : 1) > m_nMaxValue) {
        m_strValue.clear();
        m_bDone = m_bTooLong = true;
        continue;
      }
      if (joins) {
        m_strValue += ',';
        m_nValueStart = m_strValue.size();
      }
      m_strValue += c;
    } else if (!m_bOtherLine) {
      const char expected = m_nMatched < m_strName.size() ? m_strName[m_nMatched] : ':';
      if (EqualsFolded(c, expected)) {
        if (++m_nMatched == m_strName.size() + 1) m_bInValue = true;
      } else {
        m_bOtherLine = true;
      }
    }
    if (m_bOtherLine) {
      // Nothing on some other field's line matters: on to its line feed.
      i = NextLineFeed(data, i + 1, n) - 1;
    }
  }
}

namespace {

// The comma-separated options of a field value, each without its blanks.
template <typename Visit>
void ForEachOption(std::string_view value, Visit visit) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view option = value.substr(0, comma);
    while (!option.empty() && (option.front() == ' ' || option.front() == '\t')) option.remove_prefix(1);
    while (!option.empty() && (option.back() == ' ' || option.back() == '\t')) option.remove_suffix(1);
    visit(option);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

// A Content-Length value of digits only (at most 18, so it fits); false otherwise.
bool ReadLength(std::string_view value, uint64_t& length) {
  if (value.empty() || value.size() > 18) return false;
  length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

void ResponseFraming::Feed(const char* data, size_t n) {
  for (size_t i = 0; i < n && m_strVersion.size() < 9; ++i) m_strVersion += data[i];
  m_length.Feed(data, n);
  m_coding.Feed(data, n);
  m_connection.Feed(data, n);
}

ResponseFraming::Body ResponseFraming::BodyEnd() const {
  if (m_coding.Value().empty()) {
    uint64_t length = 0;
    return ReadLength(m_length.Value(), length) ? Body::Length : Body::UntilClose;
  }
  // Empty members of the list count for nothing.
  std::string_view last;
  ForEachOption(m_coding.Value(), [&last](std::string_view option) {
    if (!option.empty()) last = option;
  });
  return EqualsFoldedText(last, "chunked") ? Body::Chunked : Body::UntilClose;
}

uint64_t ResponseFraming::Length() const {
  uint64_t length = 0;
  return ReadLength(m_length.Value(), length) ? length : 0;
}

bool ResponseFraming::AllowsReuse() const {
  if (m_strVersion != "HTTP/1.1 " || BodyEnd() == Body::UntilClose) return false;
  // A field too long to keep may hold "close": such a connection is not kept.
  if (m_connection.TooLong()) return false;
  bool close = false;
  ForEachOption(m_connection.Value(), [&close](std::string_view option) { close |= EqualsFoldedText(option, "close"); });
  return !close;
}

bool IsInterimStatus(std::string_view header) {
  // Only HTTP/1.x speaks of interim answers in text.
  if (!StartsWithFolded(header, "HTTP/1.")) return false;
  const int code = StatusCode(header);
  return code >= 100 && code <= 199 && code != 101;
}

bool ParseChunkSize(std::string_view line, uint64_t& size) {
  line = line.substr(0, line.find(';'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return false;
  // Zeros in front say nothing; sixteen digits after them fill 64 bits.
  const size_t significant = line.find_first_not_of('0');
  line.remove_prefix(significant == std::string_view::npos ? line.size() - 1 : significant);
  if (line.size() > 16) return false;
  size = 0;
  for (const char c : line) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}
