#include "net/PageWorker.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/UserAgent.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/ScopedEnv.h"
#include "support/TestProxy.h"
#include "support/TlsCertificates.h"

namespace {

using Urls = std::vector<std::string>;

// Answers by request path; unknown paths get a 404.
ScriptedServer::Script Routes(std::map<std::string, std::string> routes) {
  return ScriptedServer::Routes(std::move(routes), HttpResponse("404 Not Found", "<img src=missing.jpg>"));
}

std::string Html(std::string_view body, std::string_view status = "200 OK") {
  return HttpResponse(status, body, "Content-Type: text/html\r\n");
}

// A port on which nobody listens.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class PageWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestAuthority(); }

  void SetUp() override {
    worker.m_hWndOwner = &owner;
    ASSERT_TRUE(worker.Start());
  }

  // Hands one page to the worker as the crawl queue does and waits for its
  // WM_PAGE_QUEUE; returns the picture addresses posted for that page.
  Urls Fetch(const std::string& url) {
    EXPECT_TRUE(CopyBounded(worker.m_szPageUrl, url)) << url;
    return PostFetch();
  }

  Urls PostFetch() {
    ++fetches;
    EXPECT_TRUE(worker.PostThreadMessage(WM_PAGE_FETCH, 0, 0));
    EXPECT_TRUE(owner.WaitFor(WM_PAGE_QUEUE, fetches));
    return owner.TakeFoundCandidates();
  }

  // Every fetch was answered by exactly one WM_PAGE_QUEUE with wparam 0 and lparam 1.
  void TearDown() override {
    ProcessEventsUntil([] { return false; }, 50);
    const auto queue = owner.Of(WM_PAGE_QUEUE);
    EXPECT_EQ(queue.size(), fetches);
    for (const auto& m : queue) {
      EXPECT_EQ(m.wParam, 0u);
      EXPECT_EQ(m.lParam, 1);
    }
  }

  MessageRecorder owner;
  PageWorker worker;  // after the owner: stopped before the owner goes
  size_t fetches = 0;
};

TEST_F(PageWorkerTest, ResponsesByStatusAndContentType) {
  const std::string tagged = "<img src=a.jpg>";
  ScriptedServer server(Routes({
      {"/pic.jpg", HttpResponse("200 OK", tagged, "Content-Type: image/jpeg\r\n")},
      {"/empty.gif", HttpResponse("200 OK", "", "Content-Type: image/gif\r\n")},
      {"/moved.png", HttpResponse("302 Found", tagged, "Content-Type: image/png\r\n")},
      {"/upper", HttpResponse("200 OK", tagged, "Content-Type: Image/JPEG\r\n")},
      {"/untyped", HttpResponse("200 OK", tagged)},
      {"/found", HttpResponse("302 Found", tagged, "Content-Type: text/html\r\n")},
      {"/error", Html(tagged, "500 Internal Server Error")},
      {"/nocontent", Html(tagged, "204 No Content")},
  }));
  struct Case {
    std::string path;
    Urls expected;
  } cases[] = {
      // A picture: the address itself, once, nothing scanned.
      {"/pic.jpg", {server.Url("/pic.jpg")}},
      {"/empty.gif", {server.Url("/empty.gif")}},
      {"/moved.png", {server.Url("/moved.png")}},
      // The type test is case-sensitive; no type counts as a page.
      {"/upper", {server.Url("/upper/a.jpg")}},
      {"/untyped", {server.Url("/untyped/a.jpg")}},
      // 302 without a place to go is read like a 200.
      {"/found", {server.Url("/found/a.jpg")}},
      {"/missing", {}},
      {"/error", {}},
      {"/nocontent", {}},
      // A picture address bypasses the recent-picture list: offered again.
      {"/pic.jpg", {server.Url("/pic.jpg")}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fetch(server.Url(c.path)), c.expected) << c.path;
  // The scanned a.jpg addresses are remembered; the picture addresses are not.
  EXPECT_EQ(worker.Scanner().RecentPictures().size(), 3u);
}

TEST_F(PageWorkerTest, RedirectionIsFollowed) {
  ScriptedServer server(Routes({
      {"/start", HttpResponse("302 Found", "<img src=redirect-body.jpg>",
                              "Location: /gallery/index.html\r\nContent-Type: text/html\r\n")},
      {"/gallery/index.html", Html("<img src=a.jpg><img src=/top.jpg>")},
  }));
  // The base stays the address that was given.
  EXPECT_EQ(Fetch(server.Url("/start")), (Urls{server.Url("/start/a.jpg"), server.Url("/top.jpg")}));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /gallery/index.html HTTP/1.1\r\n", 0), 0u) << requests[1];
  for (const auto& r : requests) EXPECT_NE(r.find("\r\nUser-Agent: " + DefaultUserAgent() + "\r\n"), std::string::npos) << r;
}

// The pictures found carry the page as it answered, after its redirections,
// and pictures that are the page itself carry that address too.
TEST_F(PageWorkerTest, FoundPicturesCarryTheirPage) {
  ScriptedServer server(Routes({
      {"/start", HttpResponse("302 Found", "", "Location: /gallery/index.html?x=1\r\n")},
      {"/gallery/index.html?x=1", Html("<img src=a.jpg>")},
      {"/pic", HttpResponse("301 Moved", "", "Location: /pic.jpg\r\n")},
      {"/pic.jpg", HttpResponse("200 OK", "x", "Content-Type: image/jpeg\r\n")},
  }));
  const struct {
    std::string page;
    std::string found;
    std::string carried;
  } cases[] = {
      {server.Url("/start"), server.Url("/start/a.jpg"), server.Url("/gallery/index.html?x=1")},
      {server.Url("/pic"), server.Url("/pic"), server.Url("/pic.jpg")},
  };
  for (const auto& c : cases) {
    const size_t before = owner.Of(WM_PICTURE_FOUND).size();
    EXPECT_EQ(Fetch(c.page), Urls{c.found});
    const auto found = owner.Of(WM_PICTURE_FOUND);
    ASSERT_EQ(found.size(), before + 1);
    EXPECT_EQ(reinterpret_cast<const PictureTask*>(found.back().lParam)->m_strPage, c.carried) << c.page;
  }
}

// Today's agent, the user's own, or the plain "Corvidane" of old.
TEST_F(PageWorkerTest, UserAgentByTheSettings) {
  ScriptedServer server(Routes({{"/", Html("<img src=a.jpg>")}}));
  const struct {
    bool modern;
    const char* setting;
    std::string agent;
  } cases[] = {
      {true, "", DefaultUserAgent()},
      {true, "Gallery-Fetcher/3.1", "Gallery-Fetcher/3.1"},
      {true, "bad\r\nX-Injected: 1", DefaultUserAgent()},
      {false, "Gallery-Fetcher/3.1", "Corvidane"},
  };
  for (const auto& c : cases) {
    worker.m_bModernPictures = c.modern;
    worker.m_strUserAgent = c.setting;
    Fetch(server.Url("/"));
    EXPECT_NE(server.Requests().back().find("\r\nUser-Agent: " + c.agent + "\r\n"), std::string::npos)
        << server.Requests().back();
  }
}

// Pages go through the proxy the environment names, as curl takes it:
// plain pages in absolute form, secure ones through a tunnel; no_proxy
// bypasses it, and a proxy that cannot be reached is no direct connection.
TEST_F(PageWorkerTest, PagesGoThroughTheProxy) {
  ScopedEnv unsetAll[] = {{"all_proxy", ""}, {"ALL_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""}, {"HTTPS_PROXY", ""}};
  TestProxy proxy;
  ScriptedServer plain(Routes({{"/", Html("<img src=a.jpg>")}}));
  ScriptedServer secure(Routes({{"/", Html("<img src=b.jpg>")}}), MakeTlsServerContext(TlsCertificateKind::Good));
  {
    ScopedEnv http("http_proxy", proxy.Address());
    ScopedEnv https("https_proxy", proxy.Address());
    EXPECT_EQ(Fetch(plain.Url("/")), Urls{plain.Url("/a.jpg")});
    EXPECT_EQ(Fetch(secure.Url("/")), Urls{secure.Url("/b.jpg")});
    EXPECT_EQ(proxy.RequestLines(),
              (std::vector<std::string>{"GET " + plain.Url("/") + " HTTP/1.1",
                                        "CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " HTTP/1.1"}));
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    EXPECT_EQ(Fetch(plain.Url("/")), Urls{});  // seen already: nothing new, but fetched
    EXPECT_EQ(proxy.RequestLines().size(), 2u);
    EXPECT_EQ(plain.Requests().size(), 2u);
  }
  ScopedEnv unreachable("http_proxy", "http://127.0.0.1:" + std::to_string(ClosedPort()));
  ScriptedServer other(Routes({{"/", Html("<img src=c.jpg>")}}));
  EXPECT_EQ(Fetch(other.Url("/")), Urls{});
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(PageWorkerTest, AddressesThatAreNotFetched) {
  ScriptedServer server(Routes({{"/", Html("<img src=a.jpg>")}}));
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port()) + "/";
  for (const std::string& url : {"HTTP://" + hostPort, "Http://" + hostPort, "https:/" + hostPort, hostPort,
                                 hostPort + "?next=http://x", std::string()})
    EXPECT_TRUE(Fetch(url).empty()) << url;
  EXPECT_TRUE(server.Requests().empty());

  // Nobody listening: nothing found, the queue still moves on.
  EXPECT_TRUE(Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/").empty());
}

TEST_F(PageWorkerTest, SecurePagesInAnyLetterCase) {
  const std::string page = "<img src=a.jpg><img src=/b.jpg><img src=//localhost/c.jpg><img src=http://plain/d.jpg>";
  ScriptedServer server(Routes({{"/dir/", Html(page)},
                                {"/pic.jpg", HttpResponse("200 OK", page, "Content-Type: image/jpeg\r\n")}}),
                        MakeTlsServerContext(TlsCertificateKind::Good));
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(Fetch("https://127.0.0.1:" + port + "/dir/"),
            (Urls{"https://127.0.0.1:" + port + "/dir/a.jpg", "https://127.0.0.1:" + port + "/b.jpg",
                  "https://localhost/c.jpg", "http://plain/d.jpg"}));
  worker.Scanner().ClearRecentPictures();
  EXPECT_EQ(Fetch("HTTPS://localhost:" + port + "/dir/"),
            (Urls{"HTTPS://localhost:" + port + "/dir/a.jpg", "HTTPS://localhost:" + port + "/b.jpg",
                  "HTTPS://localhost/c.jpg", "http://plain/d.jpg"}));
  EXPECT_EQ(Fetch("hTTpS://localhost:" + port + "/pic.jpg"), Urls{"hTTpS://localhost:" + port + "/pic.jpg"});
}

TEST_F(PageWorkerTest, SecurePageWhoseCertificateFailsIsNotRead) {
  for (TlsCertificateKind kind :
       {TlsCertificateKind::WrongHost, TlsCertificateKind::Expired, TlsCertificateKind::SelfSigned}) {
    ScriptedServer server(Routes({{"/", Html("<img src=a.jpg>")}}), MakeTlsServerContext(kind));
    EXPECT_TRUE(Fetch(server.Url("/")).empty()) << static_cast<int>(kind);
    // The handshake may end on either side first; no request byte crossed it.
    for (const std::string& head : server.Requests()) EXPECT_EQ(head, "") << static_cast<int>(kind);
  }
}

TEST_F(PageWorkerTest, RedirectionsToSecurePagesButNeverBackToPlain) {
  ScriptedServer plain(Routes({{"/gallery.html", Html("<img src=plain.jpg>")}}));
  ScriptedServer secure(Routes({{"/gallery.html", Html("<img src=secure.jpg>")}}),
                        MakeTlsServerContext(TlsCertificateKind::Good));
  const std::string toPlain = "Location: " + plain.Url("/gallery.html") + "\r\n";
  ScriptedServer plainStart(Routes({
      {"/up", HttpResponse("301 Moved Permanently", "", "Location: " + secure.Url("/gallery.html") + "\r\n")},
      {"/across", HttpResponse("302 Found", "", toPlain)},
  }));
  ScriptedServer secureStart(
      Routes({
          {"/down", HttpResponse("302 Found", "", toPlain)},
          {"/downcase", HttpResponse("307 Temporary Redirect", "",
                                     "location: HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/gallery.html\r\n")},
          {"/relative", HttpResponse("303 See Other", "", "Location: /gallery.html\r\n")},
          // Not a redirection: its Location is no reason to give the page up.
          {"/page", HttpResponse("200 OK", "<img src=p.jpg>", "Content-Type: text/html\r\n" + toPlain)},
          {"/gallery.html", Html("<img src=again.jpg>")},
      }),
      MakeTlsServerContext(TlsCertificateKind::Good));

  // The base stays the address given, whatever the page's final address.
  EXPECT_EQ(Fetch(plainStart.Url("/up")), Urls{plainStart.Url("/up/secure.jpg")});
  EXPECT_EQ(Fetch(plainStart.Url("/across")), Urls{plainStart.Url("/across/plain.jpg")});
  EXPECT_EQ(Fetch(secureStart.Url("/relative")), Urls{secureStart.Url("/relative/again.jpg")});
  EXPECT_EQ(Fetch(secureStart.Url("/page")), Urls{secureStart.Url("/page/p.jpg")});
  const size_t plainRequests = plain.Requests().size();
  EXPECT_TRUE(Fetch(secureStart.Url("/down")).empty());
  EXPECT_TRUE(Fetch(secureStart.Url("/downcase")).empty());
  EXPECT_EQ(plain.Requests().size(), plainRequests) << "nothing asked of the plain server after a secure page";
  EXPECT_EQ(secure.Requests().size(), 1u);
}

// libcurl refuses a space or a byte above 127 in an address; the path and
// query go out encoded, and the pictures are found against the address as given.
TEST_F(PageWorkerTest, AddressWithASpaceIsFetched) {
  ScriptedServer server(Routes({
      {"/my%20gallery/index%20page.html", Html("<img src=a.jpg>")},
      {"/caf%C3%A9/?q=a%20b", Html("<img src=/b.jpg>")},
      {"/pre%20encoded.htm", Html("<img src=c.jpg>")},
  }));
  EXPECT_EQ(Fetch(server.Url("/my gallery/index page.html")), Urls{server.Url("/my gallery/a.jpg")});
  EXPECT_EQ(Fetch(server.Url("/caf\xC3\xA9/?q=a b")), Urls{server.Url("/b.jpg")});
  // What is encoded already stays as it is.
  EXPECT_EQ(Fetch(server.Url("/pre%20encoded.htm")), Urls{server.Url("/c.jpg")});

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].rfind("GET /my%20gallery/index%20page.html HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /caf%C3%A9/?q=a%20b HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_EQ(requests[2].rfind("GET /pre%20encoded.htm HTTP/1.1\r\n", 0), 0u) << requests[2];
}

TEST_F(PageWorkerTest, PageAddressIsCutToItsBuffer) {
  ScriptedServer server(Routes({}));
  // No terminator at all: the worker uses the first 2047 characters.
  const std::string head = server.Url("/");
  std::string full = head + std::string(sizeof(worker.m_szPageUrl) - head.size(), 'a');
  std::memcpy(worker.m_szPageUrl, full.data(), sizeof(worker.m_szPageUrl));
  EXPECT_TRUE(PostFetch().empty());
  EXPECT_EQ(worker.m_szPageUrl[sizeof(worker.m_szPageUrl) - 1], 0);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string path = full.substr(head.size() - 1, sizeof(worker.m_szPageUrl) - head.size());
  EXPECT_EQ(requests[0].rfind("GET " + path + " HTTP/1.1\r\n", 0), 0u) << requests[0];
}

// Several hundred kilobytes arriving in uneven pieces, cut inside tags and
// inside "<img" itself, with pauses so that they reach libcurl one by one.
TEST_F(PageWorkerTest, LargePageArrivingInPieces) {
  std::string body;
  std::vector<size_t> cuts;
  Urls expected;
  const std::string filler = "<div class=\"row\"><a href=\"x.html\">link</a> 1 < 2 <i>it</i></div>\n";
  for (int n = 0; body.size() < 400000; ++n) {
    for (int k = 0; k < 40 + n % 37; ++k) body += filler;
    const std::string tag = "<img src=\"pic" + std::to_string(n) + ".jpg\" alt=\"" + std::string(n % 50, 'w') + "\">";
    if (n % 4 == 0) cuts.push_back(body.size() + 1 + (n / 4) % (tag.size() - 1));  // somewhere inside the tag
    body += tag;
    expected.push_back("http://127.0.0.1/dir/pic" + std::to_string(n) + ".jpg");
  }
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  ScriptedServer server([&](ScriptedConnection& conn, const std::string&) {
    conn.Send(head);
    size_t from = 0;
    for (size_t cut : cuts) {
      conn.Send(std::string_view(body).substr(from, cut - from));
      conn.SleepMs(2);
      from = cut;
    }
    conn.Send(std::string_view(body).substr(from));
  });
  for (std::string& url : expected) url.replace(0, 16, server.Url(""));
  EXPECT_EQ(Fetch(server.Url("/dir/")), expected);
}

TEST_F(PageWorkerTest, StopEmptiesRecentPictures) {
  ScriptedServer server(Routes({{"/", Html("<img src=a.jpg>")}}));
  EXPECT_EQ(Fetch(server.Url("/")), Urls{server.Url("/a.jpg")});
  EXPECT_TRUE(Fetch(server.Url("/")).empty());  // remembered across pages
  worker.Stop();
  EXPECT_TRUE(worker.Scanner().RecentPictures().empty());
  ASSERT_TRUE(worker.Start());
  EXPECT_EQ(Fetch(server.Url("/")), Urls{server.Url("/a.jpg")});
}

TEST_F(PageWorkerTest, StopGivesUpAPageThatIsStillArriving) {
  ScriptedServer server([](ScriptedConnection& c, const std::string&) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<img src=a.jpg>");
    for (int i = 0; i < 300 && c.Send(" "); ++i) c.SleepMs(100);
  });
  ASSERT_TRUE(CopyBounded(worker.m_szPageUrl, server.Url("/slow.html")));
  ++fetches;
  ASSERT_TRUE(worker.PostThreadMessage(WM_PAGE_FETCH, 0, 0));
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Requests().size() == 1; }));
  QElapsedTimer clock;
  clock.start();
  worker.Stop();
  EXPECT_LT(clock.elapsed(), 5000) << "a closing program does not wait for the page";
  // The page still ends with its one WM_PAGE_QUEUE.
  ASSERT_TRUE(owner.WaitFor(WM_PAGE_QUEUE, 1));
}

// A page of today: pictures behind srcset lists and lazy-loading placeholders.
TEST_F(PageWorkerTest, LazyPlaceholdersAndSrcset) {
  const std::string page =
      "<img class=lazy src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"/full/1.jpg\">\n"
      "<img src=\"/spacer.gif\" data-lazy-src=\"/full/2.jpg\" alt=two>\n"
      "<img src=\"/small/3.jpg\" srcset=\"/small/3.jpg 320w, /big/3.jpg 1280w, /mid/3.jpg 640w\">\n"
      "<img src=\"/thumb/4.jpg\" data-srcset=\"/thumb/4.jpg 1x, /hd/4.jpg 2x\">\n"
      "<IMG SRC=\"/plain/5.jpg\">\n";
  ScriptedServer server(Routes({{"/news/", Html(page)}}));
  worker.m_bModernPictures = true;
  EXPECT_EQ(Fetch(server.Url("/news/")), (Urls{server.Url("/full/1.jpg"), server.Url("/full/2.jpg"),
                                               server.Url("/big/3.jpg"), server.Url("/hd/4.jpg"),
                                               server.Url("/plain/5.jpg")}));
  worker.Stop();  // a fresh recent-picture list
  ASSERT_TRUE(worker.Start());
  worker.m_bModernPictures = false;
  EXPECT_EQ(Fetch(server.Url("/news/")), (Urls{server.Url("/spacer.gif"), server.Url("/small/3.jpg"),
                                               server.Url("/thumb/4.jpg"), server.Url("/plain/5.jpg")}));
}

// 2047 characters go through whole, as a page address and as a picture
// address; 2048 are dropped, never cut.
TEST_F(PageWorkerTest, AddressesOfTwoThousandCharacters) {
  // Of the given length: origin + "/" + fill + end.
  auto addressOf = [](const std::string& origin, size_t total, char fill, const char* end) {
    return origin + "/" + std::string(total - origin.size() - 1 - std::strlen(end), fill) + end;
  };
  const std::string fits = addressOf("http://pics.example", URL_MAX_LENGTH, 'f', ".jpg");
  const std::string over = addressOf("http://pics.example", URL_MAX_LENGTH + 1, 'o', ".jpg");
  const std::string relative = fits.substr(std::strlen("http://pics.example/"), 1990) + ".gif";
  const std::string body = "<img src=\"" + over + "\"><img src=\"" + fits + "\"><img data-src=\"" + relative +
                           "\" src=x.gif><img src=\"" + relative + "x\">";
  ScriptedServer server([&](ScriptedConnection& c, const std::string&) { c.Send(Html(body)); });
  const std::string origin = server.Url("");
  // A page of 2047 characters; relative addresses joined to it stay within
  // 2047 or are dropped: "<page>/" + 1994 characters is past it.
  const std::string page = addressOf(origin, URL_MAX_LENGTH - 1, 'p', "") + "/";
  ASSERT_EQ(page.size(), URL_MAX_LENGTH);
  const std::string pagePath = page.substr(origin.size());
  const std::string shortPage = origin + "/g/";
  EXPECT_EQ(Fetch(page), Urls{fits});
  // The absolute one is known from the first page by now.
  EXPECT_EQ(Fetch(shortPage), (Urls{shortPage + relative, shortPage + relative + "x"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET " + pagePath + " HTTP/1.1\r\n", 0), 0u);
  // A page address past 2047 never reaches the worker: the crawl queue drops it.
  EXPECT_FALSE(CopyBounded(worker.m_szPageUrl, page + "x"));
}

// A tag of 8191 bytes, what the body buffer holds, is read whole; a tag whose
// ">" lies beyond the buffer is skipped and the page read on.
TEST_F(PageWorkerTest, LongestTagAndUnclosedTag) {
  auto tagOf = [](const std::string& attributes, size_t n) {
    const std::string head = "<img " + attributes + " alt=\"";
    return head + std::string(n - head.size() - 2, 'z') + "\">";
  };
  const std::string longest = tagOf("srcset=\"s.jpg 1x, l.jpg 2x\"", SCAN_BUFFER_SIZE - 1);
  ASSERT_EQ(longest.size(), 8191u);
  const std::string unclosed = "<img src=never.jpg alt=\"" + std::string(9000, 'u');
  const std::string page = std::string(5000, ' ') + "<img src=first.jpg>" + longest + unclosed +
                           "\"><p>more</p><img src=after.jpg>" + std::string(3000, ' ') + longest.substr(0, 4) +
                           " src=last.jpg>";
  ScriptedServer server(Routes({{"/d/", Html(page)}}));
  EXPECT_EQ(Fetch(server.Url("/d/")), (Urls{server.Url("/d/first.jpg"), server.Url("/d/l.jpg"),
                                            server.Url("/d/after.jpg"), server.Url("/d/last.jpg")}));
}

}  // namespace

// A page that gives no picture says why before its WM_PAGE_QUEUE: the final
// status in words, or the system's text; a page read, or a picture, says nothing.
TEST_F(PageWorkerTest, APageThatCannotBeReadSaysWhy) {
  const std::string tagged = "<img src=a.jpg>";
  ScriptedServer server(Routes({
      {"/pic.jpg", HttpResponse("200 OK", tagged, "Content-Type: image/jpeg\r\n")},
      {"/page", Html(tagged)},
      {"/error", Html(tagged, "500 Internal Server Error")},
      {"/nocontent", Html(tagged, "204 No Content")},
      {"/forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
  }));
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/page";
  struct Case {
    std::string address;
    std::string reason;  // "" for no report
    uintptr_t status;
  } cases[] = {
      {server.Url("/missing"), "404 Not Found", 404},
      {server.Url("/error"), "500 Internal Server Error", 500},
      {server.Url("/nocontent"), "204 No Content", 204},
      {server.Url("/forbidden"), "403 Forbidden", 403},
      {refused, "Connection refused", 0},
      {"ftp://127.0.0.1/page", "not an http or https address", 0},
      {server.Url("/pic.jpg"), "", 0},
      {server.Url("/page"), "", 0},
  };
  for (const Case& c : cases) {
    owner.pageReports.clear();
    const size_t before = owner.messages.size();
    Fetch(c.address);
    const auto reports = owner.Of(WM_PAGE_REPORT);
    if (c.reason.empty()) {
      EXPECT_TRUE(owner.pageReports.empty()) << c.address;
      continue;
    }
    ASSERT_EQ(owner.pageReports.size(), 1u) << c.address;
    EXPECT_EQ(owner.pageReports[0].address, c.address);
    EXPECT_EQ(owner.pageReports[0].reason, c.reason) << c.address;
    EXPECT_EQ(reports.back().wParam, c.status) << c.address;
    // Told before the page is done.
    ASSERT_GE(owner.messages.size(), before + 2);
    EXPECT_EQ(owner.messages[owner.messages.size() - 2].message, WM_PAGE_REPORT) << c.address;
    EXPECT_EQ(owner.messages.back().message, WM_PAGE_QUEUE) << c.address;
  }
}
