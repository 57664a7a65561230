/*
 * Tests the URL helpers. ParseUrl lowercases the scheme, keeps the host as written, drops user
 * information, fills a default port for known schemes (0 otherwise) and puts "/" before a bare
 * query. SplitUrlViews gives the same parts as views, unnormalised. ServerName turns the host and
 * port into one comparable name. FindSecureScheme, ResolveLocation and SchemeLength all judge
 * letters by ASCII alone, whatever the locale.
 */
#include "platform/UrlSplitter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

TEST(ParseUrl, SchemeHostPortAndObject) {
  const struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* object;
  } cases[] = {
      {"http://host/a.jpg", "http", "host", 80, "/a.jpg"},
      {"https://host/a.jpg", "https", "host", 443, "/a.jpg"},
      {"HTTPS://Host/A.jpg", "https", "Host", 443, "/A.jpg"},
      {"hTtP://host", "http", "host", 80, ""},
      {"https://host:8443/p?q=1", "https", "host", 8443, "/p?q=1"},
      {"http://host:443/", "http", "host", 443, "/"},
      {"https://host:80", "https", "host", 80, ""},
      {"https://host?x=1", "https", "host", 443, "/?x=1"},
      {"https://user:pw@host:9/a", "https", "host", 9, "/a"},
      // An IPv6 literal keeps its brackets, as a Host header needs it.
      {"https://[::1]:8443/a", "https", "[::1]", 8443, "/a"},
      {"http://[2001:db8::7]/a.jpg", "http", "[2001:db8::7]", 80, "/a.jpg"},
      {"http://u@[fe80::1%25eth0]?x", "http", "[fe80::1%25eth0]", 80, "/?x"},
      {"ftp://files/a", "ftp", "files", 21, "/a"},
      {"x-y://host/a", "x-y", "host", 0, "/a"},
  };
  for (const Case& c : cases) {
    SplitUrl parts;
    ASSERT_TRUE(ParseUrl(c.url, parts)) << c.url;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.object, c.object) << c.url;
  }
}

// A port must be digits from 1 to 65535, the uint16_t range; a scheme must not start with a digit,
// and a host must be non-empty and free of blanks.
TEST(ParseUrl, FailsWithoutSchemeOrHostOrWithABadPort) {
  for (const char* url : {"", "host/a.jpg", "//host/a.jpg", "://host/a", "https:/host/a", "https:///a",
                          "https://user@/a", "https://host:0/", "https://host:65536/", "https://host:8o/",
                          "https://[::1/", "https://[::1]x/", "https://[]/", "http://[]:80/", "ht tp://host/", "1http://host/",
                          "https://ho st/"}) {
    SplitUrl parts;
    EXPECT_FALSE(ParseUrl(url, parts)) << url;
  }
}

// Unlike ParseUrl, the views keep the scheme's case, include the port in the host, and add no "/"
// before the query.
TEST(SplitUrlViews, HostAndPortAsWritten) {
  const struct Case {
    const char* url;
    const char* scheme;
    const char* hostAndPort;
    const char* object;
  } cases[] = {
      {"HTTPS://Host:8443/a?b", "HTTPS", "Host:8443", "/a?b"},
      {"http://user:pw@host/a", "http", "host", "/a"},
      {"http://[::1]:81", "http", "[::1]:81", ""},
      {"https://host?x", "https", "host", "?x"},
  };
  for (const Case& c : cases) {
    UrlViews views;
    ASSERT_TRUE(SplitUrlViews(c.url, views)) << c.url;
    EXPECT_EQ(views.scheme, c.scheme) << c.url;
    EXPECT_EQ(views.hostAndPort, c.hostAndPort) << c.url;
    EXPECT_EQ(views.object, c.object) << c.url;
  }
}

// User information goes, the host is lowercased, and a missing port becomes the scheme default, so
// "[::1]" over http becomes "[::1]:80".
TEST(ServerName, OneServerHoweverItsNameIsWritten) {
  UrlViews parts;
  ASSERT_TRUE(SplitUrlViews("https://User@Pics.EXAMPLE.test:8443/a.jpg", parts));
  EXPECT_EQ(ServerName(parts.host, parts.port), "pics.example.test:8443");
  ASSERT_TRUE(SplitUrlViews("HTTP://[::1]/a.jpg", parts));
  EXPECT_EQ(ServerName(parts.host, parts.port), "[::1]:80");
}

TEST(FindSecureScheme, AnyLetterCaseAnywhere) {
  const struct Case {
    const char* text;
    size_t position;
  } cases[] = {
      {"https://host", 0},
      {"HTTPS://host", 0},
      {"hTtPs://host", 0},
      {"go?u=https://x", 5},
      {"http://a/?u=Https://b", 12},
      {"http://host", std::string::npos},
      {"https:/host", std::string::npos},
      {"https:\\\\host", std::string::npos},
      {"shttps", std::string::npos},
      {"", std::string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSecureScheme(c.text), c.position) << c.text;
}

// Dot segments are removed, and ".." beyond the root stops there, so four levels up from /a/b/
// gives /d.jpg. Fragments are dropped. A query alone keeps the path. "d:e" has a scheme and is
// returned as is, while in "d/e:f" the slash comes first, so it is a relative path.
TEST(ResolveLocation, AgainstTheAnsweringAddress) {
  const char* const base = "https://h:8443/a/b/c.jpg?x=1";
  const struct Case {
    const char* location;
    const char* expected;
  } cases[] = {
      {"http://other/p.jpg", "http://other/p.jpg"},
      {"HTTPS://other:9/p.jpg?q", "HTTPS://other:9/p.jpg?q"},
      {"//cdn:81/x.jpg", "https://cdn:81/x.jpg"},
      {"/e/f.jpg", "https://h:8443/e/f.jpg"},
      {"/e/./f/../g.jpg?k=v", "https://h:8443/e/g.jpg?k=v"},
      {"d.jpg", "https://h:8443/a/b/d.jpg"},
      {"./d.jpg", "https://h:8443/a/b/d.jpg"},
      {"../d.jpg", "https://h:8443/a/d.jpg"},
      {"../../../../d.jpg", "https://h:8443/d.jpg"},
      {"sub/", "https://h:8443/a/b/sub/"},
      {"..", "https://h:8443/a/"},
      {"?y=2", "https://h:8443/a/b/c.jpg?y=2"},
      {"d.jpg#part", "https://h:8443/a/b/d.jpg"},
      {"d:e", "d:e"},             // a scheme of its own, which the caller judges
      {"d/e:f", "https://h:8443/a/b/d/e:f"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(ResolveLocation(base, c.location, out)) << c.location;
    EXPECT_EQ(out, c.expected) << c.location;
  }

  std::string out;
  EXPECT_TRUE(ResolveLocation("http://h", "d.jpg", out));
  EXPECT_EQ(out, "http://h/d.jpg");
  // User information is dropped, the port is kept, and the empty path becomes "/" before the new
  // query.
  EXPECT_TRUE(ResolveLocation("http://user@h:81?q", "?r", out));
  EXPECT_EQ(out, "http://h:81/?r");
  EXPECT_FALSE(ResolveLocation(base, "", out));
  EXPECT_FALSE(ResolveLocation(base, "#only", out));
  EXPECT_FALSE(ResolveLocation("no scheme/a", "b.jpg", out));
}

// The first character must be a letter; after it only letters, digits, "+", "-" and "." may come
// before the colon. Any other byte, including a NUL inside the view, gives 0.
TEST(SchemeLength, AsciiSchemeNameBeforeTheFirstColon) {
  const struct Case {
    std::string_view text;
    size_t length;
  } cases[] = {
      {"http://h/", 4},     {"HTTPS://h/", 5}, {"mailto:a@b", 6},  {"x-y.z+1:w", 7},  {"d:e", 1},
      {"a:", 1},            {"", 0},           {":x", 0},          {"1a:b", 0},       {"+a:b", 0},
      {"ab", 0},            {"d/e:f", 0},      {"d?e:f", 0},       {"d#e:f", 0},      {"a b:c", 0},
      {"a_b:c", 0},         {"\xE4:x", 0},    {"a\xE4:x", 0},    {"\xC3\xA4:x", 0},
      {std::string_view("a\0:x", 4), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SchemeLength(c.text), c.length) << c.text;
}

// The program runs in the user's locale, where an 8-bit one takes bytes above
// 0x7f for letters: they must still not make a scheme.
TEST(SchemeLength, BytesAboveAsciiAreNoLettersInAnEightBitLocale) {
  // Copied into a string, since a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  const char* locale = nullptr;
  for (const char* name : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "fr_FR.ISO-8859-1", "de_DE", "en_US"})
    if ((locale = std::setlocale(LC_CTYPE, name))) break;
  if (!locale) GTEST_SKIP() << "no ISO-8859-1 locale installed";

  EXPECT_EQ(SchemeLength("\xE4:x"), 0u);
  EXPECT_EQ(SchemeLength("a\xE4:x"), 0u);
  SplitUrl parts;
  EXPECT_FALSE(ParseUrl("\xE4http://h/", parts));
  EXPECT_FALSE(ParseUrl("ht\xE4p://h/", parts));
  std::string out;
  // The byte makes no scheme, so "\xE4:x" resolves as a relative path under /a/.
  EXPECT_TRUE(ResolveLocation("http://h/a/", "\xE4:x", out));
  EXPECT_EQ(out, "http://h/a/\xE4:x");
  std::setlocale(LC_CTYPE, saved.c_str());
}
