/*
 * Checks the bridge's selection scanner against worked examples. PageBase turns a host and a
 * page's path, with optional protocol and port, into a base. ScanLinks or ScanPictures reads href
 * or src values out of the selected HTML, resolves each one against that base and adds it to a
 * CollectedUrls. Its List gives the addresses in order of first appearance, with repeats dropped.
 * Resolve is also tried on its own, and the picture scan is run with its modern and
 * linked-pictures flags on and off over the same HTML.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/corvbar/SelectionScan.h"

namespace {

// Chooses which scanner a case goes through: ScanLinks for kLinks, or ScanPictures with no flags
// passed for kPictures.
enum Kind { kLinks, kPictures };

// One worked example: the path and host feed PageBase, the HTML is what was selected, and expected
// is the exact List in order.
struct ScanCase {
  const char* name;
  Kind kind;
  // The page's path decides the base: a page name is dropped, while a folder path, or a last
  // segment with an extension the cases treat as no page, stays whole.
  std::string pathname;
  std::string html;
  std::vector<std::string> expected;
  // Defaulted so that only the case of a page without a host needs to name one.
  const char* hostname = "h.example";
};

// Builds the long values of the width cases, so each case states its byte count as a sum.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// "http://h.example/d/" is 19 bytes: a relative value of n bytes resolves to 19 + n.
const std::string kDir = "http://h.example/d/";

std::vector<ScanCase> Cases() {
  return {
      {"nothing selected", kLinks, "/d/p.htm", "", {}},
      {"nothing selected, pictures", kPictures, "/d/p.htm", "", {}},
      {"only double-quoted values, any letter case", kLinks, "/d/p.htm",
       "<A HREF=\"x.htm\">a</A><a href='y.htm'>b</a><a href=z.htm>c</a>", {kDir + "x.htm"}},
      {"relative, rooted and parent links", kLinks, "/d/p.htm",
       "<a href=\"x.htm\"></a><a href=\"/y.htm\"></a><a href=\"../z.htm\"></a>",
       {kDir + "x.htm", "http://h.example/y.htm", kDir + "../z.htm"}},
      {"a picture's parent folder is the server's root", kPictures, "/d/p.htm", "<img src=\"../img/a.gif\">",
       {"http://h.example/img/a.gif"}},
      {"a folder page", kPictures, "/d/", "<img src=\"a.jpg\">", {kDir + "a.jpg"}},
      {"an extension that names no page", kPictures, "/d/page.cfm", "<img src=\"a.jpg\">",
       {"http://h.example/d/page.cfm/a.jpg"}},
      {"page extensions in their letter case only", kPictures, "/d/PAGE.HTM", "<img src=\"a.jpg\">",
       {"http://h.example/d/PAGE.HTM/a.jpg"}},
      {"every page extension", kPictures, "/a.asp/b.jsp/c.php",
       "<img src=\"1.jpg\">", {"http://h.example/a.asp/b.jsp/1.jpg"}},
      {"an https value is taken as it stands", kLinks, "/d/p.htm", "<a href=\"https://s.example/x\">",
       {"https://s.example/x"}},
      {"a value beginning with http:// is taken as it stands", kLinks, "/d/p.htm",
       "<a href=\"HTTP://E.example/Q\"><a href=\"Http://e.example/r\">",
       {"HTTP://E.example/Q", "Http://e.example/r"}},
      {"a value holding http:// further on is resolved", kLinks, "/d/p.htm",
       "<a href=\"/go?u=http://e.example/p\"><a href=\"res/http://e.example/q\">",
       {"http://h.example/go?u=http://e.example/p", kDir + "res/http://e.example/q"}},
      {"a picture behind an image proxy", kPictures, "/d/p.htm", "<img src=\"/res/300/http://e.example/a.jpg\">",
       {"http://h.example/res/300/http://e.example/a.jpg"}},
      {"values of other schemes name nothing", kLinks, "/d/p.htm",
       "<a href=\"javascript:void(0)\"><a href=\"mailto:a@e.example\"><a href=\"tel:+4912\">"
       "<a href=\"data:text/html,x\"><a href=\"JavaScript:go()\"><a href=\"x.htm\">",
       {kDir + "x.htm"}},
      {"picture values of other schemes name nothing", kPictures, "/d/p.htm",
       "<img src=\"data:image/gif;base64,R0lGOD\"><img src=\"javascript:x\"><img src=\"a.jpg\">", {kDir + "a.jpg"}},
      {"named references", kLinks, "/d/p.htm", "<a href=\"a?b=1&amp;c=&lt;&gt;&quot;\">",
       {kDir + "a?b=1&c=<>\""}},
      {"named references in one pass each", kLinks, "/d/p.htm", "<a href=\"a&amp;gt;\">", {kDir + "a&gt;"}},
      {"the first numeric reference and its copies only", kLinks, "/d/p.htm",
       "<a href=\"a&#38;b&#61;c&#38;d\">", {kDir + "a&b&#61;c&d"}},
      {"a Latin-1 reference becomes UTF-8", kLinks, "/d/p.htm", "<a href=\"caf&#233;.htm\">",
       {kDir + "caf\xC3\xA9.htm"}},
      {"hexadecimal and over-long references stay", kLinks, "/d/p.htm",
       "<a href=\"a&#x26;b\"><a href=\"c&#0000038;d\">", {kDir + "a&#x26;b", kDir + "c&#0000038;d"}},
      {"the same address twice is handed over once", kLinks, "/d/p.htm",
       "<a href=\"x.htm\">1</a><a href=\"x.htm\">2</a><a href=\"/d/x.htm\">3</a>", {kDir + "x.htm"}},
      {"an img without src takes the next value", kPictures, "/d/p.htm",
       "<img alt=\"x\"><p>text</p><img src=\"b.jpg\"><img src=\"c.jpg\">", {kDir + "b.jpg", kDir + "c.jpg"}},
      {"single-quoted src is not taken", kPictures, "/d/p.htm", "<IMG SRC='a.jpg'><IMG SRC=\"B.JPG\">",
       {kDir + "B.JPG"}},
      {"tabs and line breaks leave the value", kLinks, "/d/p.htm", "<a href=\"x\r\n\t.htm\">", {kDir + "x.htm"}},
      {"an unclosed value ends the scan", kLinks, "/d/p.htm", "<a href=\"x.htm\"><a href=\"y.htm", {kDir + "x.htm"}},
      {"a page without a host keeps the base for rooted values", kLinks, "/d/p.htm", "<a href=\"/y.htm\">",
       {"http:///d"}, ""},

      // Widths, in bytes: what does not fit is left out, never cut.
      {"a link of 2047 bytes", kLinks, "/d/p.htm", "<a href=\"http://e.example/" + Repeat('a', 2047 - 17) + "\">",
       {"http://e.example/" + Repeat('a', 2047 - 17)}},
      {"a link of 2048 bytes", kLinks, "/d/p.htm", "<a href=\"http://e.example/" + Repeat('a', 2048 - 17) + "\">", {}},
      {"a link that resolves past 2047 bytes", kLinks, "/d/p.htm",
       "<a href=\"" + Repeat('a', 2029) + "\"><a href=\"" + Repeat('b', 2028) + "\">", {kDir + Repeat('b', 2028)}},
      {"a picture of 2047 bytes", kPictures, "/d/p.htm",
       "<img src=\"http://e.example/" + Repeat('a', 2047 - 17) + "\">", {"http://e.example/" + Repeat('a', 2047 - 17)}},
      {"a picture of 2048 bytes", kPictures, "/d/p.htm",
       "<img src=\"http://e.example/" + Repeat('a', 2048 - 17) + "\">", {}},
      {"widths count UTF-8 bytes", kPictures, "/d/p.htm",
       "<img src=\"" + Repeat('a', 2027) + "\xC3\xA9\"><img src=\"" + Repeat('b', 2026) + "\xC3\xA9\">",
       {kDir + Repeat('b', 2026) + "\xC3\xA9"}},
      {"a long page base is not cut", kPictures, "/" + Repeat('p', 130) + "/", "<img src=\"a.jpg\">",
       {"http://h.example/" + Repeat('p', 130) + "/a.jpg"}},
  };
}

// Each case gets a fresh CollectedUrls, so repeats are dropped only within one case.
TEST(SelectionScan, WorkedExamples) {
  for (const ScanCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    CollectedUrls urls;
    const std::string base = PageBase(c.hostname, c.pathname);
    if (c.kind == kLinks)
      ScanLinks(c.html, base, urls);
    else
      ScanPictures(c.html, base, urls);
    // Compares the whole ordered list, so a dropped, extra or reordered address each fails the
    // case.
    EXPECT_EQ(urls.List(), c.expected);
  }
}

// PageBase must carry the page's scheme, any digit-only port and the folder. Resolve must keep
// absolute values, give rooted values the base's scheme, host and port, and give "//" values only
// the base's scheme.
TEST(SelectionScan, SecurePagesAndPortsKeepTheirOwnAddress) {
  const struct {
    // A page base drops the page name, so "/d/p.htm" gives "/d", while a folder path keeps its
    // final slash. The protocol is matched in any letter case.
    const char *protocol, *port, *pathname, *base;
  } bases[] = {
      {"", "", "/d/p.htm", "http://h.example/d"},
      {"http:", "", "/d/", "http://h.example/d/"},
      {"https:", "", "/d/p.htm", "https://h.example/d"},
      {"HTTPS:", "8443", "/d/", "https://h.example:8443/d/"},
      {"http:", "8080", "/", "http://h.example:8080/"},
      {"https:", "84x3", "/", "https://h.example/"},  // not a port: left out
  };
  // All three inputs are printed on a failure, since several rows share a path.
  for (const auto& b : bases)
    EXPECT_EQ(PageBase("h.example", b.pathname, b.protocol, b.port), b.base) << b.protocol << b.port << b.pathname;

  const struct {
    // The protocol-relative rows show that the base's port is not carried to another host: 8080 is
    // lost for cdn.example.
    const char *value, *base, *url;
  } values[] = {
      {"https://cdn.example/a.jpg", "http://h.example/d", "https://cdn.example/a.jpg"},
      {"HTTPS://cdn.example/a.jpg", "http://h.example/d", "HTTPS://cdn.example/a.jpg"},
      {"/go?u=https://x.example/", "http://h.example/d", "http://h.example/go?u=https://x.example/"},
      {"/a.jpg", "https://h.example:8443/d", "https://h.example:8443/a.jpg"},
      {"/a.jpg", "http://h.example:8080/d/", "http://h.example:8080/a.jpg"},
      {"//cdn.example/a.jpg", "https://h.example/d", "https://cdn.example/a.jpg"},
      {"//cdn.example/a.jpg", "http://h.example:8080/d", "http://cdn.example/a.jpg"},
      {"a.jpg", "https://h.example:8443/d/", "https://h.example:8443/d/a.jpg"},
  };
  for (const auto& v : values) EXPECT_EQ(Resolve(v.value, v.base), v.url) << v.value << " on " << v.base;
}

// With the modern choice each img tag's srcset or lazy-loading address comes
// first; without it the bridge's own src rule alone, as the cases above.
TEST(SelectionScan, ModernChoice) {
  // Each case holds the list with the modern choice on and the list with the bridge's rule alone,
  // both from the same HTML.
  const struct {
    const char* name;
    std::string html;
    // design is empty for the srcset-only tag, since the bridge's rule reads only src.
    std::vector<std::string> modern, design;
  } cases[] = {
      {"the largest srcset candidate", "<img src=\"s.jpg\" srcset=\"m.jpg 480w, l.jpg 1080w\">", {kDir + "l.jpg"},
       {kDir + "s.jpg"}},
      {"a lazy-loading address before a placeholder",
       "<img src=\"data:image/gif;base64,R0lGOD\" data-src=\"/full/1.jpg\"><img src=\"ph.gif\" data-original='o.jpg'>",
       {"http://h.example/full/1.jpg", kDir + "o.jpg"},
       {kDir + "ph.gif"}},
      {"unquoted and single-quoted attributes are read as a browser reads them",
       "<IMG DATA-SRCSET='a.jpg 1x, b.jpg 2x' SRC=\"s.jpg\"><img data-lazy-src=c.jpg>", {kDir + "b.jpg", kDir + "c.jpg"},
       {kDir + "s.jpg"}},
      {"a tag without either keeps the bridge's rule, the next tag's value included",
       "<img alt=x><img src=\"b.jpg\">", {kDir + "b.jpg"}, {kDir + "b.jpg"}},
      {"parent folders from the server's root, as for src", "<img srcset=\"../up/a.jpg 2x\">",
       {"http://h.example/up/a.jpg"}, {}},
  };
  // Worked choices: l.jpg at 1080w wins over m.jpg at 480w, and with 1x and 2x descriptors b.jpg
  // at 2x wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool modern : {true, false}) {
      CollectedUrls urls;
      // The fourth argument turns the modern choice on; the linked-pictures argument is not
      // passed.
      ScanPictures(c.html, PageBase("h.example", "/d/p.htm"), urls, modern);
      EXPECT_EQ(urls.List(), modern ? c.modern : c.design) << (modern ? "modern" : "design");
    }
  }
}

// A thumbnail inside a link to a picture gives the linked picture, with the
// modern choice and linked pictures on, as the page scanner takes it.
TEST(SelectionScan, ThumbnailsGiveThePicturesTheyLinkTo) {
  // linked is the list with linked pictures on, and own is the list with them off, under either
  // picture rule.
  const struct {
    const char* name;
    std::string html;
    std::vector<std::string> linked, own;
  } cases[] = {
      {"a gallery",
       "<a href=\"big/1.jpg\"><img src=\"t/1.jpg\"></a><A HREF='/full/2.PNG'><IMG SRC=\"t/2.jpg\"></A>",
       {kDir + "big/1.jpg", "http://h.example/full/2.PNG"},
       {kDir + "t/1.jpg", kDir + "t/2.jpg"}},
      {"links to pages and the ends of links",
       "<a href=\"next.html\"><img src=\"arrow.gif\"></a><a href=\"x.webp\">x</a><img src=\"alone.jpg\">"
       "<a href=\"y.avif\"><a href=\"p.htm\"><img src=\"z.jpg\"></a>",
       {kDir + "arrow.gif", kDir + "alone.jpg", kDir + "z.jpg"},
       {kDir + "arrow.gif", kDir + "alone.jpg", kDir + "z.jpg"}},
      {"a link to a picture holding several thumbnails gives it once",
       "<a href=\"all.jpg\"><img src=\"1.jpg\"><img src=\"2.jpg\"></a>",
       {kDir + "all.jpg"},
       {kDir + "1.jpg", kDir + "2.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rule 0 passes modern and linked both on, rule 1 modern alone, and rule 2 neither. Only rule
    // 0 may swap a thumbnail for the picture its link names.
    for (const int rule : {0, 1, 2}) {  // linked on; linked off; the bridge's original rule
      CollectedUrls urls;
      // A link to a page, such as next.html around arrow.gif, keeps the thumbnail. A link with no
      // img inside, such as x.webp, adds nothing. z.jpg comes after a link to p.htm and keeps its
      // own address, though an unclosed link to y.avif comes before that link.
      ScanPictures(c.html, PageBase("h.example", "/d/p.htm"), urls, rule != 2, rule == 0);
      EXPECT_EQ(urls.List(), rule == 0 ? c.linked : c.own) << "rule " << rule;
    }
  }
}

// A long run of img tags without a src value, each taking the one value at
// the end: one pass over the text gives the one address. (Once a search to
// the end for each tag; the time is the benchmark's to judge, not this test's.)
TEST(SelectionScan, ManyTagsWithoutSrc) {
  // 100,000 tags with no src, srcset or lazy-loading attribute, so both choices fall back to the
  // bridge's rule; each tag takes last.jpg, and CollectedUrls keeps it once.
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<img alt=\"\" width=1>";
  html += "<img src=\"last.jpg\">";
  for (bool modern : {false, true}) {
    CollectedUrls urls;
    ScanPictures(html, PageBase("h.example", "/d/p.htm"), urls, modern);
    EXPECT_EQ(urls.List(), std::vector<std::string>{kDir + "last.jpg"});
  }
}

}  // namespace
