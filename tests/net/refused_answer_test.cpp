#include "net/RefusedAnswer.h"

#include "net/ResponseHeader.h"

#include <gtest/gtest.h>

#include <string>

TEST(RefusedAnswer, StatusInWordsAndItsCode) {
  struct Case {
    std::string header;
    std::string reason;
    int code;
  };
  const Case cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nServer: x\r\n\r\n", "403 Forbidden", 403},
      {"HTTP/1.0 404 Not Found\n\n", "404 Not Found", 404},
      {"HTTP/1.1 429\r\n\r\n", "429", 429},
      {"HTTP/1.1   503 Service Unavailable\r\n", "503 Service Unavailable", 503},
      // Bytes a line cannot show are made visible, never passed on.
      {std::string("HTTP/1.1 500 Bad\x01\x7F") + "End\r\n", "500 Bad??End", 500},
      {"HTTP/1.1 " + std::string(300, 'x') + "\r\n", std::string(STATUS_REASON_MAX, 'x'), 0},
      {"ICY 200 OK\r\n", "ICY 200 OK", 0},
      {"HTTP/1.1 20x OK\r\n", "20x OK", 0},
      {"HTTP/1.1 2000 OK\r\n", "2000 OK", 0},
      {"", "", 0},
      {"HTTP/1.1\r\n", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusReason(c.header), c.reason) << c.header;
    EXPECT_EQ(StatusCode(c.header), c.code) << c.header;
  }
}

TEST(RefusedAnswer, RetryAfterInSecondsOrAsADate) {
  // Wed, 21 Oct 2015 07:28:00 GMT
  constexpr std::time_t kNow = 1445412480;
  struct Case {
    std::string field;  // the whole line after the status line, "" for none
    int64_t waitMs;
  };
  const Case cases[] = {
      {"Retry-After: 3", 3000},
      {"retry-after:0", 0},
      {"RETRY-AFTER:   120  ", 120000},
      {"Retry-After: 99999999999999999999", int64_t{24} * 60 * 60 * 1000},
      // The three date forms HTTP allows, 30 s on; a past date asks for no wait.
      {"Retry-After: Wed, 21 Oct 2015 07:28:30 GMT", 30000},
      {"Retry-After: Wednesday, 21-Oct-15 07:28:30 GMT", 30000},
      {"Retry-After: Wed Oct 21 07:28:30 2015", 30000},
      {"Retry-After: Tue, 20 Oct 2015 07:28:00 GMT", 0},
      {"Retry-After: soon", -1},
      {"Retry-After: -5", -1},
      {"Retry-After:", -1},
      {"X-Retry-After: 5", -1},
      {"Retry-After: " + std::string(RETRY_AFTER_LIMIT + 1, '1'), -1},
      {"", -1},
      // However long the header before it.
      {"Set-Cookie: " + std::string(4000, 'c') + "\r\nRetry-After: 7", 7000},
  };
  for (const Case& c : cases) {
    const std::string header =
        "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n" + (c.field.empty() ? "" : c.field + "\r\n") + "\r\n";
    ResponseHeader answer;
    ASSERT_EQ(answer.Take(header.data(), header.size()), header.size());
    EXPECT_EQ(RetryAfterMs(answer.RetryAfter(), kNow), c.waitMs) << c.field;
  }
}
