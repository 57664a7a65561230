#include "net/Redirection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RedirectionStatus, OnlyTheFiveRedirectionCodesOfTheStatusLine) {
  const struct Case {
    const char* header;
    int expected;
  } cases[] = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: /a\r\n\r\n", 301},
      {"HTTP/1.1 302 Found\r\n\r\n", 302},
      {"HTTP/1.0 303\r\n\r\n", 303},
      {"HTTP/1.1 307 Temporary Redirect\n\n", 307},
      {"HTTP/2 308 \r\n\r\n", 308},
      {"HTTP/1.1 308", 308},
      {"HTTP/1.1 300 Multiple Choices\r\n\r\n", 0},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\n\r\n", 0},
      {"HTTP/1.1 3021 Odd\r\n\r\n", 0},
      {"HTTP/1.1 30\r\n\r\n", 0},
      {"HTTP/1.1\r\nX: 302 Found\r\n\r\n", 0},  // the code must stand in the status line
      {"ICY 302 Found\r\n\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RedirectionStatus(c.header), c.expected) << c.header;
  EXPECT_EQ(RedirectionStatus(nullptr), 0);
}

TEST(LocationFinder, FirstLocationFieldInAnyPieces) {
  const struct Case {
    std::string header;
    const char* expected;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: http://h/a.jpg\r\n\r\n", "http://h/a.jpg"},
      {"HTTP/1.1 302 Found\r\nlocation:/a.jpg \t\r\n\r\n", "/a.jpg"},
      {"HTTP/1.1 302 Found\nLOCATION: \t a b.jpg\n\n", "a b.jpg"},
      {"HTTP/1.1 302 Found\r\nX-Location: /no\r\nLocation: /yes\r\nLocation: /later\r\n\r\n", "/yes"},
      {"HTTP/1.1 302 Found\r\nContent-Location: /no\r\n\r\n", ""},
      {"HTTP/1.1 302 Found\r\nLocation : /spaced\r\n\r\n", ""},
      {"HTTP/1.1 302 Found\r\nLocation:   \r\n\r\n", ""},
      {"HTTP/1.1 302 Found\r\n" + std::string(3000, 'X') + ": y\r\nLocation: /far\r\n\r\n", "/far"},
      {"HTTP/1.1 302 Found\r\nLocation: /" + std::string(LOCATION_MAX_BYTES, 'l') + "\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, c.header.size()}) {
      LocationFinder finder;
      for (size_t pos = 0; pos < c.header.size(); pos += piece)
        finder.Feed(c.header.data() + pos, std::min(piece, c.header.size() - pos));
      EXPECT_EQ(finder.Value(), c.expected) << c.header.substr(0, 60) << " in pieces of " << piece;
    }
  }
  // The longest value taken.
  LocationFinder finder;
  const std::string longest = "/" + std::string(LOCATION_MAX_BYTES - 1, 'l');
  const std::string header = "HTTP/1.1 302 Found\r\nLocation: " + longest + "\r\n\r\n";
  finder.Feed(header.data(), header.size());
  EXPECT_EQ(finder.Value(), longest);
}

TEST(NextAddress, OnToHttpOrHttpsButNeverFromHttpsToHttp) {
  const struct Case {
    const char* current;
    const char* location;
    const char* expected;  // null: refused
  } cases[] = {
      {"http://h/a/b.jpg", "https://s/c.jpg", "https://s/c.jpg"},
      {"http://h/a/b.jpg", "HTTPS://s/c.jpg", "HTTPS://s/c.jpg"},
      {"http://h/a/b.jpg", "http://o/c.jpg", "http://o/c.jpg"},
      {"http://h:81/a/b.jpg", "c.jpg", "http://h:81/a/c.jpg"},
      {"https://h/a/b.jpg", "/c.jpg", "https://h/c.jpg"},
      {"https://h/a/b.jpg", "//o/c.jpg", "https://o/c.jpg"},
      {"https://h/a/b.jpg", "https://o/c.jpg", "https://o/c.jpg"},
      {"HTTPS://h/a/b.jpg", "c.jpg", "HTTPS://h/a/c.jpg"},
      {"https://h/a/b.jpg", "http://o/c.jpg", nullptr},
      {"https://h/a/b.jpg", "Http://o/c.jpg", nullptr},
      {"http://h/a/b.jpg", "ftp://o/c.jpg", nullptr},
      {"http://h/a/b.jpg", "javascript:x()", nullptr},
      {"http://h/a/b.jpg", "", nullptr},
      {"http://h/a/b.jpg", "https://", nullptr},
  };
  for (const Case& c : cases) {
    std::string next;
    EXPECT_EQ(NextAddress(c.current, c.location, next), c.expected != nullptr) << c.current << " -> " << c.location;
    if (c.expected) {
      EXPECT_EQ(next, c.expected) << c.current << " -> " << c.location;
    }
  }
}

}  // namespace
