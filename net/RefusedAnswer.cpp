/*
 * Reads the status line and the Retry-After value of a refused answer. FirstLine cuts the header
 * to its first line without its line end, AfterVersion skips "HTTP/x.y" and its blanks, and
 * StatusReason and StatusCode both build on these two. RetryAfterMs reads either a count of
 * seconds or an HTTP date (through curl_getdate) and turns either into milliseconds, capped at a
 * day.
 */
#include "net/RefusedAnswer.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/AsciiCase.h"

namespace {

// A day in milliseconds, 86,400,000: the cap on every wait.
constexpr int64_t kLongestWaitMs = int64_t{24} * 60 * 60 * 1000;
// A field value longer than this is no date or number.

std::string_view FirstLine(std::string_view header) {
  const std::string_view line = header.substr(0, header.find('\n'));
  return line.substr(0, line.find('\r'));
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsSpace(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsSpace(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// After "HTTP/x.y" and its spaces; the whole line when it does not start so.
std::string_view AfterVersion(std::string_view line) {
  if (!StartsWithFolded(line, "HTTP/")) return line;
  const size_t space = line.find(' ');
  // A line with a version but no blank after it carries no status.
  if (space == std::string_view::npos) return {};
  line.remove_prefix(space);
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  return line;
}

}  // namespace

std::string StatusReason(std::string_view header) {
  const std::string_view status = AfterVersion(FirstLine(header));
  std::string reason;
  for (char c : status.substr(0, STATUS_REASON_MAX)) {
    const auto byte = static_cast<unsigned char>(c);
    reason += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return reason;
}

int StatusCode(std::string_view header) {
  const std::string_view line = FirstLine(header);
  if (!StartsWithFolded(line, "HTTP/")) return 0;
  const std::string_view status = AfterVersion(line);
  if (status.size() < 3 || !std::all_of(status.begin(), status.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  // A fourth digit or other byte right after the three digits, as in "2000", means there is no
  // valid code.
  if (status.size() > 3 && !IsSpace(status[3])) return 0;
  return (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
}

int64_t RetryAfterMs(std::string_view value, std::time_t now) {
  value = Trim(value);
  if (value.empty() || value.size() > RETRY_AFTER_LIMIT) return -1;

  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
      // Checking at each digit stops the sum before a long run of digits can overflow int64_t;
      // "86400" reaches the cap at its last digit.
      if (seconds * 1000 >= kLongestWaitMs) return kLongestWaitMs;
    }
    return seconds * 1000;
  }
  // libcurl's reader of HTTP dates takes the three forms HTTP allows.
  const std::string date(value);
  const std::time_t when = curl_getdate(date.c_str(), nullptr);
  if (when < 0) return -1;
  // A past or present date asks for no wait.
  if (when <= now) return 0;
  return std::min<int64_t>(static_cast<int64_t>(when - now) * 1000, kLongestWaitMs);
}
