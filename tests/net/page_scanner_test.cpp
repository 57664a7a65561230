#include "net/PageScanner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "support/MessageRecorder.h"

namespace {

using Urls = std::vector<std::string>;

class ScannerFixture : public ::testing::Test {
 protected:
  MessageRecorder owner;
  PageScanner scanner{&owner};

  // Addresses posted since the last call; the scanner posts nothing but candidates.
  Urls Found() {
    QCoreApplication::sendPostedEvents(&owner, 0);
    EXPECT_EQ(owner.Of(WM_PICTURE_FOUND).size(), owner.messages.size());
    return owner.TakeFoundCandidates();
  }

  // Feeds a page the way a reader with pieces of at most `piece` bytes does.
  Urls Scan(const char* pageUrl, const std::string& body, size_t piece = SCAN_BUFFER_SIZE) {
    EXPECT_TRUE(scanner.ComputeBaseUrl(pageUrl)) << pageUrl;
    scanner.BeginPage();
    size_t carry = 0;
    for (size_t pos = 0; pos < body.size();) {
      const size_t room = PageScanner::Room(carry);
      EXPECT_GT(room, 0u);
      if (room == 0) break;
      const size_t n = std::min({piece, room, body.size() - pos});
      std::memcpy(scanner.Buffer() + carry, body.data() + pos, n);
      pos += n;
      carry = scanner.ScanText(carry, n);
      EXPECT_LT(carry, SCAN_BUFFER_SIZE - 1);
    }
    return Found();
  }

  Urls Recent() const { return Urls(scanner.RecentPictures().begin(), scanner.RecentPictures().end()); }
};

std::string Pic(int i) { return "p" + std::to_string(i) + ".jpg"; }

TEST_F(ScannerFixture, BaseAddress) {
  struct Case {
    const char* page;
    bool ok;
    const char* base;
  } cases[] = {
      {"http://host", true, "http://host"},
      {"http://host/", true, "http://host/"},
      {"http://host/dir/", true, "http://host/dir/"},
      {"http://host/dir/Index.HTML", true, "http://host/dir"},
      {"http://host/gallery", true, "http://host/gallery"},
      {"http://host/show.cgi?id=3", true, "http://host/show.cgi?id=3"},
      {"http://host:8080/dir/page.htm", true, "http://host:8080/dir"},
      {"http://host/a/b.ASP?x=1", true, "http://host/a"},
      {"http://host/x.jsp", true, "http://host"},
      {"http://host/x/y.php", true, "http://host/x"},
      {"http://host/x/y.pHtml", true, "http://host/x"},
      {"http://host/x/y.shtml", true, "http://host/x"},
      {"http://host/x/feed.XML", true, "http://host/x"},
      // The last "/" may sit in the query: what follows it decides.
      {"http://host/p.php?go=a/b", true, "http://host/p.php?go=a/b"},
      {"see http://host/a/i.htm", true, "see http://host/a"},
      // A secure page: "https://" in any letter case, the rules as for http.
      {"https://host/dir/", true, "https://host/dir/"},
      {"HTTPS://host:8443/a/i.htm", true, "HTTPS://host:8443/a"},
      {"Https://host", true, "Https://host"},
      {"see https://host/a/i.htm", true, "see https://host/a"},
      // Only the plain scheme must be written exactly so.
      {"HTTP://host/dir/", false, ""},
      {"Http://host/dir/", false, ""},
      {"https:/host/dir/", false, ""},
      {"host/dir/", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::memset(scanner.m_szBaseUrl, 'x', sizeof(scanner.m_szBaseUrl));
    EXPECT_EQ(scanner.ComputeBaseUrl(c.page), c.ok) << c.page;
    EXPECT_STREQ(scanner.m_szBaseUrl, c.base) << c.page;
  }

  // 2047 characters fit the base; a longer address is not taken at all.
  std::string longest = "http://host/" + std::string(URL_MAX_LENGTH - 12, 'd');
  EXPECT_TRUE(scanner.ComputeBaseUrl(longest.c_str()));
  EXPECT_EQ(std::string(scanner.m_szBaseUrl), longest);
  longest += 'd';
  EXPECT_FALSE(scanner.ComputeBaseUrl(longest.c_str()));
  EXPECT_STREQ(scanner.m_szBaseUrl, "");
}

TEST_F(ScannerFixture, ResolvesTagsAgainstBase) {
  struct Case {
    const char* page;
    const char* body;
    Urls expected;
  } cases[] = {
      {"http://host", "<img src=a.jpg>", {"http://host/a.jpg"}},
      {"http://host/dir/", "<img src=\"a.jpg\">", {"http://host/dir/a.jpg"}},
      {"http://host/dir/Index.HTML", "<img src='a.jpg'>", {"http://host/dir/a.jpg"}},
      {"http://host/gallery", "<img src=a.jpg>", {"http://host/gallery/a.jpg"}},
      {"http://host/show.cgi?id=3", "<img src=a.jpg>", {"http://host/show.cgi?id=3/a.jpg"}},
      // From the server's root: the page's scheme, host and port stay.
      {"http://host:8080/dir/page.htm", "<img src=\"/pics/a.jpg\">", {"http://host:8080/pics/a.jpg"}},
      {"http://user@host/dir/", "<img src=/a.jpg>", {"http://host/a.jpg"}},
      {"http://[::1]:8080/", "<img src=/a.jpg>", {"http://[::1]:8080/a.jpg"}},
      {"HTTPS://host:8443/p.htm", "<img src=/a.jpg>", {"HTTPS://host:8443/a.jpg"}},
      // Without a scheme: the page's.
      {"http://host:8080/d/", "<img src=//cdn:81/a.jpg>", {"http://cdn:81/a.jpg"}},
      {"https://host/d/", "<img src=\"//cdn/a.jpg\">", {"https://cdn/a.jpg"}},
      // A secure reference is absolute, in any letter case, also on a plain page.
      {"http://host/d/", "<img src=https://cdn/a.jpg><img src=HtTpS://cdn/b.jpg>",
       {"https://cdn/a.jpg", "HtTpS://cdn/b.jpg"}},
      {"https://host:8443/d/", "<img src=a.jpg><img src=http://plain/b.jpg>",
       {"https://host:8443/d/a.jpg", "http://plain/b.jpg"}},
      {"http://host/d/", "<img src=\"../up.gif\">", {"http://host/d/../up.gif"}},
      {"http://host/d/", "<img alt=x src=\"http://cdn.example/x.png\" width=3>", {"http://cdn.example/x.png"}},
      {"http://host/d/", "<IMG SRC=HTTP://CDN/X.PNG>", {"HTTP://CDN/X.PNG"}},
      {"http://host/d/", "<iMg src=m.png>", {"http://host/d/m.png"}},
      // A space ends the value, even inside quotes.
      {"http://host/", "<img src=\"a b.jpg\">", {"http://host/a"}},
      {"http://host/", "<img src=a.jpg alt=\"x y\">", {"http://host/a.jpg"}},
      // Tabs and line breaks do not end it: the value runs to the ">".
      {"http://host/", "<img src=\"a.jpg\"\talt=\"x\">", {"http://host/a.jpg\"\talt=\"x"}},
      // Empty values leave the base itself, with a slash.
      {"http://host/dir/", "<img src=\"\">", {"http://host/dir/"}},
      {"http://host", "<img src=>", {"http://host/"}},
      {"http://host/gallery", "<img src=\" a.jpg\">", {"http://host/gallery/"}},
      // Self-closing: the quote and slash stay.
      {"http://host/", "<img src=\"a.jpg\"/>", {"http://host/a.jpg\"/"}},
      {"http://host/", "<img src=\"a.jpg\" />", {"http://host/a.jpg"}},
      // Attribute names other than src= and SRC=, or spaces around "=", give nothing.
      {"http://host/", "<img Src=a.jpg><img src = b.jpg><img>", {}},
      {"http://host/", "<img\nsrc=\"n.jpg\">", {"http://host/n.jpg"}},
      // Only img tags are read.
      {"http://host/", "<a href=x.html><script src=s.js></script><iframe src=f.html>", {}},
      {"http://host/", "< img src=a.jpg><im src=b.jpg><imgx src=c.jpg>", {"http://host/c.jpg"}},
      // A reference that is "http://" alone cannot be split: dropped.
      {"http://host/", "<img src=\"http://\"><img src=ok.jpg>", {"http://host/ok.jpg"}},
      {"http://host/", "<p>text < 3 and <b>bold</b><img src=one.png><br><IMG src=two.png>",
       {"http://host/one.png", "http://host/two.png"}},
  };
  for (const Case& c : cases) {
    scanner.ClearRecentPictures();
    EXPECT_EQ(Scan(c.page, c.body), c.expected) << c.page << " " << c.body;
  }
}

TEST_F(ScannerFixture, UnsplittableAddressIsNotListed) {
  EXPECT_TRUE(Scan("http://host/", "<img src=\"http://\">").empty());
  EXPECT_TRUE(scanner.RecentPictures().empty());
}

// The same page in every piece size finds the same pictures: tags split at any
// point, "<img" split between pieces, carried bytes never seen twice.
TEST_F(ScannerFixture, TagsSplitAcrossPieces) {
  const std::string page =
      "<html><body><p>a < b</p><img src=a1.jpg><IMG SRC=\"a2.jpg\" width=1>"
      "<img src=a3.jpg><i>x</i><img src='a4.jpg'/><imG src=a5.jpg>"
      "<<img src=a6.jpg><img\nsrc=\"a7.jpg\"\nalt=\"seven\"><img src=a8.jpg >"
      "<img src=a9.jpg><img src=a10.jpg><img src=a11.jpg>< <im <i <img src=a12.jpg></body>"
      "<img src=\"a13.jpg\">";
  Urls expected = {"http://h/d/a1.jpg", "http://h/d/a2.jpg", "http://h/d/a3.jpg", "http://h/d/a4.jpg'/",
                   "http://h/d/a5.jpg", "http://h/d/a6.jpg", "http://h/d/a7.jpg\"\nalt=\"seven",
                   "http://h/d/a8.jpg", "http://h/d/a9.jpg", "http://h/d/a10.jpg", "http://h/d/a11.jpg",
                   "http://h/d/a12.jpg", "http://h/d/a13.jpg"};
  std::vector<size_t> pieces;
  for (size_t i = 1; i <= 50; ++i) pieces.push_back(i);
  for (size_t i : {63, 64, 100, 255, 1000, 8191}) pieces.push_back(i);
  for (size_t piece : pieces) {
    scanner.ClearRecentPictures();
    EXPECT_EQ(Scan("http://h/d/", page, piece), expected) << "piece " << piece;
  }
}

TEST_F(ScannerFixture, LongTagsAreDroppedAndScanningGoesOn) {
  // "<img src=x.jpg alt=" + padding + ">" of exactly n characters.
  auto tagOf = [](const std::string& name, size_t n) {
    std::string head = "<img src=" + name + " alt=";
    return head + std::string(n - head.size() - 1, 'z') + ">";
  };
  const std::string fits = tagOf("fit.jpg", IMG_TAG_BUFFER_SIZE - 1);
  const std::string over = tagOf("over.jpg", IMG_TAG_BUFFER_SIZE);
  const std::string huge = tagOf("huge.jpg", 20000);  // longer than the whole body buffer
  const std::string page = "<img src=first.jpg>" + fits + over + "<p>" + huge +
                           "<img src=after1.jpg> text <IMG SRC=after2.jpg>" + huge + "<img src=last.jpg>";
  const Urls expected = {"http://h/first.jpg", "http://h/fit.jpg", "http://h/after1.jpg", "http://h/after2.jpg",
                         "http://h/last.jpg"};
  for (size_t piece : {1, 7, 64, 1000, 1023, 1024, 4096, 8191}) {
    scanner.ClearRecentPictures();
    EXPECT_EQ(Scan("http://h/", page, piece), expected) << "piece " << piece;
  }
}

TEST_F(ScannerFixture, TagLeftOpenByOnePageDoesNotSwallowTheNext) {
  EXPECT_TRUE(Scan("http://h/", "<img src=cut.jpg alt=" + std::string(3000, 'q')).empty());
  EXPECT_EQ(Scan("http://h/", "<img src=next.jpg>"), Urls{"http://h/next.jpg"});
}

TEST_F(ScannerFixture, LongValuesAndAddressesAreDroppedNotCut) {
  // Each too-long one differs from the fitting one within its first 2047
  // characters, so a cut one would show up as a picture of its own.
  const size_t n = URL_MAX_LENGTH;
  const std::string absFits = "http://h/" + std::string(n - 9, 'a');
  const std::string absOver = "http://h/" + std::string(n - 8, 'b');
  EXPECT_EQ(Scan("http://h/", "<img src=\"" + absOver + "\"><img src=\"" + absFits + "\">"), Urls{absFits});

  // Joined to the base: "http://h/dir/" is 13 characters.
  EXPECT_EQ(Scan("http://h/dir/", "<img src=" + std::string(n - 12, 's') + "><img src=" + std::string(n - 13, 'r') + ">"),
            Urls{"http://h/dir/" + std::string(n - 13, 'r')});

  // Joined to the host and port: "http://h:81" is 11 characters.
  EXPECT_EQ(Scan("http://h:81/x/", "<img src=/" + std::string(n - 11, 'p') + "><img src=/" + std::string(n - 12, 'o') + ">"),
            Urls{"http://h:81/" + std::string(n - 12, 'o')});
  EXPECT_EQ(scanner.RecentPictures().size(), 3u);
}

TEST_F(ScannerFixture, DuplicatesWithinAndAcrossPages) {
  EXPECT_EQ(Scan("http://h/", "<img src=a.jpg><img src=b.jpg><IMG SRC=\"a.jpg\"><img src=http://h/b.jpg>"),
            (Urls{"http://h/a.jpg", "http://h/b.jpg"}));
  // The comparison is exact: other case, other address.
  EXPECT_EQ(Scan("http://h/", "<img src=a.jpg><img src=A.jpg>"), Urls{"http://h/A.jpg"});

  // 201 entries are remembered: after 198 new ones a, b and A are still there...
  std::string many;
  for (int i = 0; i < 198; ++i) many += "<img src=" + Pic(i) + ">";
  EXPECT_EQ(Scan("http://h/", many).size(), 198u);
  EXPECT_EQ(scanner.RecentPictures().size(), 201u);
  EXPECT_EQ(scanner.RecentPictures().front(), "http://h/b.jpg");
  EXPECT_TRUE(Scan("http://h/", "<img src=b.jpg>").empty());
  // ...a sighting makes b the newest, so the next new one pushes a out, the
  // least recently seen, and a is offered again.
  EXPECT_EQ(scanner.RecentPictures().back(), "http://h/b.jpg");
  EXPECT_EQ(Scan("http://h/", "<img src=new.jpg><img src=a.jpg><img src=b.jpg>"),
            (Urls{"http://h/new.jpg", "http://h/a.jpg"}));
  EXPECT_EQ(scanner.RecentPictures().size(), 201u);
  EXPECT_EQ(scanner.RecentPictures().back(), "http://h/b.jpg");
}

TEST_F(ScannerFixture, RepeatSightingMovesToTheNewestEnd) {
  std::string five;
  for (int i = 0; i < 5; ++i) five += "<img src=" + Pic(i) + ">";
  EXPECT_EQ(Scan("http://h/", five).size(), 5u);
  auto url = [](int i) { return "http://h/" + Pic(i); };

  EXPECT_TRUE(Scan("http://h/", "<img src=p0.jpg><img src=p3.jpg>").empty());
  EXPECT_EQ(Recent(), (Urls{url(1), url(2), url(4), url(0), url(3)}));
  EXPECT_TRUE(Scan("http://h/", "<img src=p3.jpg>").empty());
  EXPECT_EQ(Recent(), (Urls{url(1), url(2), url(4), url(0), url(3)}));
}

// A long page that refers to one spacer every 100 tags: the spacer is offered
// once, however far the page goes, and every other picture once too.
TEST_F(ScannerFixture, PictureReferredToOftenIsOfferedOnce) {
  std::string page;
  Urls expected{"http://h/spacer.gif"};
  for (int i = 0; i < 2000; ++i) {
    if (i % 100 == 0) page += "<img src=\"spacer.gif\">";
    page += "<img src=\"" + Pic(i) + "\">";
    expected.push_back("http://h/" + Pic(i));
  }
  Urls found = Scan("http://h/gallery.html", page);
  EXPECT_EQ(std::count(found.begin(), found.end(), "http://h/spacer.gif"), 1);
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(scanner.RecentPictures().size(), 201u);
}

TEST_F(ScannerFixture, PageOfSeveralMegabytesInSmallPieces) {
  std::string page;
  Urls expected;
  int n = 0;
  const std::string filler = "<p class=\"t\">Lorem < ipsum <i>dolor</i> <im sit> amet</p>\n";
  while (page.size() < (4u << 20)) {
    for (int k = 0; k < 13 + n % 29; ++k) page += filler;
    const std::string name = "img" + std::to_string(n) + ".png";
    page += (n % 3 == 0 ? "<IMG SRC=\"" : "<img src=\"") + name + "\" alt=\"picture " + std::to_string(n) + "\">";
    expected.push_back("http://big/site/" + name);
    ++n;
  }
  for (size_t piece : {13, 8191}) {
    scanner.ClearRecentPictures();
    EXPECT_EQ(Scan("http://big/site/index.htm", page, piece), expected) << "piece " << piece;
  }
}

// One picture per tag: with the modern choice the largest srcset candidate or
// the lazy-loading address comes before src; with the design's rule src alone.
TEST_F(ScannerFixture, ModernChoiceAndDesignRule) {
  struct Case {
    const char* body;
    Urls modern;
    Urls design;
  } cases[] = {
      {"<img src=\"s.jpg\" srcset=\"m.jpg 480w, l.jpg 1080w\">", {"http://h/d/l.jpg"}, {"http://h/d/s.jpg"}},
      {"<img src=\"ph.gif\" data-src=\"/real.jpg\">", {"http://h/real.jpg"}, {"http://h/d/ph.gif"}},
      // The design's search for "src=" finds it inside "data-src=" first.
      {"<img data-src=\"real.jpg\" src=\"ph.gif\">", {"http://h/d/real.jpg"}, {"http://h/d/real.jpg"}},
      {"<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-lazy-src=\"//cdn/l.jpg\">",
       {"http://cdn/l.jpg"},
       {}},
      {"<img data-original=\"o.jpg\" src=\"spacer.gif\">", {"http://h/d/o.jpg"}, {"http://h/d/spacer.gif"}},
      {"<img srcset=\"https://cdn/a.jpg 1x, https://cdn/b.jpg 2x\" src=a.jpg>", {"https://cdn/b.jpg"},
       {"http://h/d/a.jpg"}},
      // Nothing modern to take: the src rule as ever.
      {"<img src=\"a.jpg\" data-src=\"\">", {"http://h/d/a.jpg"}, {"http://h/d/a.jpg"}},
      {"<img SRC=\"p.jpg\" srcset=\"data:x 1x\">", {"http://h/d/p.jpg"}, {"http://h/d/p.jpg"}},
      {"<img Src=a.jpg srcset=\"b.jpg 2x\">", {"http://h/d/b.jpg"}, {}},
      // A placeholder written into the page is no picture, whatever the rule.
      {"<img src=\"data:image/png;base64,iVBORw0KGgo=\">", {}, {}},
      // Character references stay for the dispatcher.
      {"<img data-src=\"p.jpg?a=1&amp;b=2\">", {"http://h/d/p.jpg?a=1&amp;b=2"}, {"http://h/d/p.jpg?a=1&amp;b=2"}},
      // Two tags, two pictures: each tag gives at most one.
      {"<img srcset=\"x1.jpg 1x, x2.jpg 2x\" data-src=y.jpg src=z.jpg><img src=w.jpg>",
       {"http://h/d/x2.jpg", "http://h/d/w.jpg"},
       {"http://h/d/y.jpg", "http://h/d/w.jpg"}},
  };
  for (const Case& c : cases) {
    for (bool modern : {true, false}) {
      scanner.m_bModernPictures = modern;
      scanner.ClearRecentPictures();
      EXPECT_EQ(Scan("http://h/d/", c.body), modern ? c.modern : c.design) << (modern ? "modern " : "design ") << c.body;
    }
  }
}

// Values of other schemes name nothing to fetch; "http://" further on in a
// value does not make it absolute.
TEST_F(ScannerFixture, SchemesAndAddressesInsideReferences) {
  struct Case {
    const char* body;
    Urls expected;
  } cases[] = {
      {"<img src=\"javascript:void(0)\"><img src=mailto:a@b.example><img src='tel:+4912'>", {}},
      {"<img src=\"data:image/gif;base64,R0lGOD\"><img src=\"JavaScript:x\"><img src=ftp://h/a.jpg>", {}},
      {"<img srcset=\"javascript:x 2x\">", {}},
      {"<img src=\"/go?u=http://x/a.jpg\">", {"http://h/go?u=http://x/a.jpg"}},
      {"<img src=\"res/300/http://x/b.jpg\">", {"http://h/d/res/300/http://x/b.jpg"}},
      {"<img src=\"img.php?u=HTTP://x/c.jpg\">", {"http://h/d/img.php?u=HTTP://x/c.jpg"}},
      {"<img src=\"a.jpg?t=12:30\">", {"http://h/d/a.jpg?t=12:30"}},
  };
  for (const Case& c : cases) {
    for (bool modern : {true, false}) {
      scanner.m_bModernPictures = modern;
      scanner.ClearRecentPictures();
      EXPECT_EQ(Scan("http://h/d/", c.body), c.expected) << c.body;
    }
  }
}

}  // namespace

// A gallery's thumbnails inside links to their full-size pictures give those
// pictures, with the modern choice and the linked pictures on; otherwise, and
// for links to anything but a picture, each img gives its own.
TEST_F(ScannerFixture, ThumbnailsGiveThePicturesTheyLinkTo) {
  struct Case {
    const char* what;
    std::string body;
    Urls linked;  // modern choice, linked pictures on
    Urls own;     // linked pictures off, or the design rule
  };
  const Case cases[] = {
      {"a gallery",
       "<a href=\"big/1.jpg\"><img src=\"thumb/1.jpg\"></a>\n<A HREF='/full/2.PNG' class=x><IMG SRC=t2.jpg></A>"
       "<a href=https://cdn.example/3.webp?w=0><img src=t3.jpg></a>",
       {"http://h/d/big/1.jpg", "http://h/full/2.PNG", "https://cdn.example/3.webp?w=0"},
       {"http://h/d/thumb/1.jpg", "http://h/d/t2.jpg", "http://h/d/t3.jpg"}},
      {"a link to a page, to nothing, or of another scheme",
       "<a href=\"show.jpg.html\"><img src=a.jpg></a><a name=x><img src=b.jpg></a>"
       "<a href=\"javascript:open('c.png')\"><img src=c.jpg></a><a href=\"\"><img src=d.jpg></a>",
       {"http://h/d/a.jpg", "http://h/d/b.jpg", "http://h/d/c.jpg", "http://h/d/d.jpg"},
       {"http://h/d/a.jpg", "http://h/d/b.jpg", "http://h/d/c.jpg", "http://h/d/d.jpg"}},
      {"the link ends at its end tag, or at the next link",
       "<a href=big.avif><img src=1.jpg><img src=2.jpg></a><img src=3.jpg>"
       "<a href=x.svg>text<a href=page.html><img src=4.jpg></a >",
       {"http://h/d/big.avif", "http://h/d/3.jpg", "http://h/d/4.jpg"},
       {"http://h/d/1.jpg", "http://h/d/2.jpg", "http://h/d/3.jpg", "http://h/d/4.jpg"}},
      {"tags that only begin like a link",
       "<abbr href=x.jpg><img src=1.jpg></abbr><area href=y.png><img src=2.jpg><a\thref=z.gif><img src=3.jpg></a>",
       {"http://h/d/1.jpg", "http://h/d/2.jpg", "http://h/d/z.gif"},
       {"http://h/d/1.jpg", "http://h/d/2.jpg", "http://h/d/3.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int rule : {0, 1, 2}) {  // linked on; linked off; the design rule
      scanner.m_bModernPictures = rule != 2;
      scanner.m_bLinkedPictures = rule == 0;
      // Every way of cutting the page into pieces finds the same.
      for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{SCAN_BUFFER_SIZE}}) {
        scanner.ClearRecentPictures();
        EXPECT_EQ(Scan("http://h/d/", c.body, piece), rule == 0 ? c.linked : c.own) << "rule " << rule << " piece " << piece;
      }
    }
  }
  scanner.m_bModernPictures = true;
  scanner.m_bLinkedPictures = true;
}
