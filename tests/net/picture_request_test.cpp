// Pictures asked for as today's servers expect them (ModernPictures=1): the
// User-Agent, the Referer, every address of a host, proxies and compressed
// answers, each against a real server on the loopback that behaves as such
// servers do.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/BoundedText.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/DownloadWorker.h"
#include "net/UserAgent.h"
#include "platform/FileBytes.h"
#include "support/MessageRecorder.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedServer.h"
#include "support/TestProxy.h"
#include "support/TlsCertificates.h"
#include "support/WorkerFixture.h"

namespace {

std::string Picture(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7919) % 251);
  return body;
}

// The value of a request's field; empty when it has none.
std::string Field(const std::string& head, const std::string& name) {
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t start = at + 4 + name.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

bool HasField(const std::string& head, const std::string& name) {
  return head.find("\r\n" + name + ": ") != std::string::npos;
}

std::string Compressed(const std::string& data, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A port nobody listens on: a server's, after it has gone.
uint16_t ClosedPort() {
  return ScriptedServer(ScriptedServer::Reply("")).port();
}

class PictureRequestTest : public WorkerFixture {
 protected:
  struct Result {
    int code = -1;
    std::string reason;
  };

  // Hands one picture found on page (none when empty) to the worker, as the
  // frame does, and waits for its result.
  Result Fetch(const std::string& url, const std::string& page = {}, const std::string& name = "a.jpg",
               uint32_t maxBytes = 512000, uint32_t minBytes = 0) {
    auto task = NewTask(url, LocalPath(name));
    task->m_strPage = page;
    m_worker.m_nMinBytes = minBytes;
    m_worker.m_nMaxBytes = maxBytes;
    m_owner.messages.clear();
    EXPECT_TRUE(
        m_worker.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(task.get())));
    if (!m_owner.WaitFor(WM_DOWNLOAD_DONE, 1, 20000)) {
      ADD_FAILURE() << "no result for " << url;
      m_worker.m_bCancel[0] = 1;
      m_worker.Stop();
      return {};
    }
    return {static_cast<int>(m_owner.Of(WM_DOWNLOAD_DONE).back().wParam), task->m_strReason};
  }

  std::string Saved(const std::string& name = "a.jpg") const {
    std::ifstream in(LocalPath(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name = "a.jpg") const { return std::filesystem::exists(LocalPath(name)); }

};

TEST_F(PictureRequestTest, TodaysRequestInFull) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "x")));
  const std::string port = std::to_string(server.port());
  ASSERT_EQ(Fetch(server.Url("/pics/a b.jpg?x=1"), server.Url("/gallery/p.html?id=2#top")).code, DL_OK);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /pics/a%20b.jpg?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nUser-Agent: " + DefaultUserAgent() +
                "\r\nAccept: image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5\r\n"
                "Accept-Encoding: identity\r\nReferer: http://127.0.0.1:" + port +
                "/gallery/p.html?id=2\r\nConnection: close\r\n\r\n");
}

TEST_F(PictureRequestTest, AServerThatRefusesOldBrowsers) {
  // As a web application firewall does: old Internet Explorers get 403.
  ScriptedServer server([](ScriptedConnection& conn, const std::string& head) {
    conn.Send(Field(head, "User-Agent").find("MSIE") != std::string::npos
                  ? HttpResponse("403 Forbidden", "upgrade your browser")
                  : HttpResponse("200 OK", "picture"));
  });
  const struct {
    const char* what;
    bool modern;
    std::string setting;
    int code;
    std::string agent;
  } cases[] = {
      {"today's request", true, "", DL_OK, DefaultUserAgent()},
      {"the user's own agent", true, ChooseUserAgent("Gallery-Fetcher/3.1"), DL_OK, "Gallery-Fetcher/3.1"},
      {"the plain request of old", false, "", DL_NETWORK_ERROR, "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_worker.m_bModernPictures = c.modern;
    m_worker.SetUserAgent(c.setting);
    EXPECT_EQ(Fetch(server.Url("/a.jpg")).code, c.code);
    EXPECT_EQ(Field(server.Requests().back(), "User-Agent"), c.agent);
  }
}

TEST_F(PictureRequestTest, HotlinkProtectionSeesThePageAsABrowserSendsIt) {
  // The picture host serves only pages of its own site and of one gallery.
  std::unique_ptr<ScriptedServer> host;
  host = std::make_unique<ScriptedServer>([&host](ScriptedConnection& conn, const std::string& head) {
    const std::string referer = Field(head, "Referer");
    const bool allowed =
        referer.rfind(host->Url("/"), 0) == 0 || referer.rfind("http://gallery.example/", 0) == 0;
    conn.Send(allowed ? HttpResponse("200 OK", "picture") : HttpResponse("403 Forbidden", "hotlinking"));
  });
  const struct {
    const char* what;
    bool modern;
    std::string page;
    int code;
    std::string referer;  // empty: none sent
  } cases[] = {
      {"a page of the same site: the whole address", true, host->Url("/album/p.html?id=7#pic"), DL_OK,
       host->Url("/album/p.html?id=7")},
      {"another site's page: its origin", true, "http://gallery.example/album/p.html?id=7", DL_OK,
       "http://gallery.example/"},
      {"a secure page: nothing to plain http", true, "https://gallery.example/p.html", DL_NETWORK_ERROR, ""},
      {"a picture given alone", true, "", DL_NETWORK_ERROR, ""},
      {"the plain request of old", false, host->Url("/album/p.html"), DL_NETWORK_ERROR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_worker.m_bModernPictures = c.modern;
    EXPECT_EQ(Fetch(host->Url("/pics/1.jpg"), c.page).code, c.code);
    const std::string head = host->Requests().back();
    EXPECT_EQ(HasField(head, "Referer"), !c.referer.empty()) << head;
    EXPECT_EQ(Field(head, "Referer"), c.referer);
  }
}

TEST_F(PictureRequestTest, RefererFollowsTheRedirectionsUnderTheSamePolicy) {
  ScriptedServer cdn(ScriptedServer::Reply(HttpResponse("200 OK", "picture")));
  ScriptedServer secure(ScriptedServer::Reply(HttpResponse("200 OK", "picture")),
                        MakeTlsServerContext(TlsCertificateKind::Good));
  ScriptedServer site(ScriptedServer::Routes(
      {{"/to-cdn.jpg", HttpResponse("302 Found", "", "Location: " + cdn.Url("/1.jpg") + "\r\n")},
       {"/to-secure.jpg", HttpResponse("301 Moved", "", "Location: " + secure.Url("/2.jpg") + "\r\n")},
       {"/here.jpg", HttpResponse("307 Temporary", "", "Location: /there.jpg\r\n")}},
      HttpResponse("200 OK", "picture")));
  const std::string page = site.Url("/album/p.html");
  const std::string securePage = "https://localhost:" + std::to_string(secure.port()) + "/s.html";
  const struct {
    const char* what;
    std::string picture;
    std::string page;
    const ScriptedServer* last;
    std::string firstReferer;
    std::string lastReferer;
  } cases[] = {
      {"to another origin: the origin alone", site.Url("/to-cdn.jpg"), page, &cdn, page, site.Url("/")},
      {"from http to https: the origin", site.Url("/to-secure.jpg"), page, &secure, page, site.Url("/")},
      {"within the site: the whole page", site.Url("/here.jpg"), page, &site, page, page},
      {"a secure page, then a plain hop never hears of it", site.Url("/to-cdn.jpg"), securePage, &cdn, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = site.Requests().size();
    EXPECT_EQ(Fetch(c.picture, c.page).code, DL_OK);
    ASSERT_GT(site.Requests().size(), before);
    EXPECT_EQ(Field(site.Requests()[before], "Referer"), c.firstReferer);
    EXPECT_EQ(Field(c.last->Requests().back(), "Referer"), c.lastReferer);
  }
  // A secure page's picture on its own server gets the whole page.
  EXPECT_EQ(Fetch("https://localhost:" + std::to_string(secure.port()) + "/3.jpg", securePage + "#x").code, DL_OK);
  EXPECT_EQ(Field(secure.Requests().back(), "Referer"), securePage);
}

// Whether the resolver gives "localhost" an IPv6 address besides its IPv4 one.
bool LocalhostHasBothFamilies() {
  std::string error;
  bool v4 = false;
  bool v6 = false;
  for (const sockaddr_storage& address : DownloadWorker::ResolveHost("localhost", 80, true, error)) {
    v4 = v4 || address.ss_family == AF_INET;
    v6 = v6 || address.ss_family == AF_INET6;
  }
  return v4 && v6;
}

TEST_F(PictureRequestTest, EveryAddressOfAHostIsTried) {
  const bool haveIpv6 = ScriptedServer::CanListenOn("::1");
  if (haveIpv6) {
    // A bracketed literal.
    ScriptedServer v6(ScriptedServer::Reply(HttpResponse("200 OK", "six")), nullptr, "::1");
    EXPECT_EQ(Fetch(v6.Url("/a.jpg")).code, DL_OK);
    EXPECT_EQ(Saved(), "six");
    EXPECT_EQ(Field(v6.Requests().back(), "Host"), "[::1]:" + std::to_string(v6.port()));
  }
  // Where "localhost" has an IPv6 and an IPv4 address (not on every
  // machine), whichever the resolver names first, the one that listens takes
  // the picture.
  ScriptedServer v4(ScriptedServer::Reply(HttpResponse("200 OK", "four")));
  EXPECT_EQ(Fetch("http://localhost:" + std::to_string(v4.port()) + "/a.jpg").code, DL_OK);
  EXPECT_EQ(Saved(), "four");
  const bool bothFamilies = haveIpv6 && LocalhostHasBothFamilies();
  if (bothFamilies) {
    ScriptedServer v6(ScriptedServer::Reply(HttpResponse("200 OK", "six")), nullptr, "::1");
    EXPECT_EQ(Fetch("http://localhost:" + std::to_string(v6.port()) + "/a.jpg").code, DL_OK);
    EXPECT_EQ(Saved(), "six");
  }
  // When none takes it, the reason says so.
  const Result refused = Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.jpg");
  EXPECT_EQ(refused.code, DL_NETWORK_ERROR);
  EXPECT_EQ(refused.reason, "Connection refused");
  const Result unknown = Fetch("http://no-such-host.invalid/a.jpg");
  EXPECT_EQ(unknown.code, DL_NETWORK_ERROR);
  EXPECT_EQ(unknown.reason.rfind("no such host", 0), 0u) << unknown.reason;
  if (!haveIpv6) GTEST_SKIP() << "this machine has no IPv6 loopback: the [::1] cases did not run";
}

class ProxiedPictureTest : public PictureRequestTest {
 protected:
  void UseProxy(const std::string& address) {
    // The old settings go first: each gives back what it found.
    m_https.reset();
    m_http.reset();
    m_http = std::make_unique<ScopedEnv>("http_proxy", address);
    m_https = std::make_unique<ScopedEnv>("https_proxy", address);
  }

  std::unique_ptr<ScopedEnv> m_http;
  std::unique_ptr<ScopedEnv> m_https;
  ScriptedServer m_plain{ScriptedServer::Reply(HttpResponse("200 OK", "plain picture"))};
  ScriptedServer m_secure{ScriptedServer::Reply(HttpResponse("200 OK", "secure picture")),
                          MakeTlsServerContext(TlsCertificateKind::Good)};
};

TEST_F(ProxiedPictureTest, EveryPictureGoesThroughTheProxy) {
  TestProxy proxy;
  UseProxy(proxy.Address());
  const std::string plainPort = std::to_string(m_plain.port());
  const std::string securePort = std::to_string(m_secure.port());

  EXPECT_EQ(Fetch(m_plain.Url("/a.jpg")).code, DL_OK);
  EXPECT_EQ(Saved(), "plain picture");
  EXPECT_EQ(Fetch("https://localhost:" + securePort + "/b.jpg").code, DL_OK);
  EXPECT_EQ(Saved(), "secure picture");
  // The plain request of old goes through it too, in the proxy's form.
  m_worker.m_bModernPictures = false;
  EXPECT_EQ(Fetch(m_plain.Url("/c.jpg")).code, DL_OK);

  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{"GET http://127.0.0.1:" + plainPort + "/a.jpg HTTP/1.1",
                                                             "CONNECT localhost:" + securePort + " HTTP/1.1",
                                                             "GET http://127.0.0.1:" + plainPort + "/c.jpg HTTP/1.1"}));
  EXPECT_EQ(proxy.Requests()[2],
            "GET http://127.0.0.1:" + plainPort +
                "/c.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; "
                "Windows 98)\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
  // The servers saw their own requests, in their own form.
  ASSERT_EQ(m_plain.Requests().size(), 2u);
  EXPECT_EQ(m_plain.Requests()[0].rfind("GET /a.jpg HTTP/1.1\r\n", 0), 0u);
  ASSERT_EQ(m_secure.Requests().size(), 1u);
  EXPECT_EQ(m_secure.Requests()[0].rfind("GET /b.jpg HTTP/1.1\r\nHost: localhost:" + securePort + "\r\n", 0), 0u);
}

TEST_F(ProxiedPictureTest, TheTunnelStillChecksThePicturesCertificate) {
  TestProxy proxy;
  UseProxy(proxy.Address());
  ScriptedServer impostor(ScriptedServer::Reply(HttpResponse("200 OK", "x")),
                          MakeTlsServerContext(TlsCertificateKind::WrongHost));
  EXPECT_EQ(Fetch(impostor.Url("/a.jpg")).code, DL_NETWORK_ERROR);
  EXPECT_FALSE(Exists());
  EXPECT_EQ(proxy.RequestLines().size(), 1u);
  EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(ProxiedPictureTest, NoProxyNamesTheHostsReachedDirectly) {
  TestProxy proxy;
  UseProxy(proxy.Address());
  for (const char* list : {"127.0.0.1", "example.org, 127.0.0.1", "*"}) {
    ScopedEnv bypass("no_proxy", list);
    EXPECT_EQ(Fetch(m_plain.Url("/a.jpg")).code, DL_OK) << list;
    EXPECT_EQ(Fetch(m_secure.Url("/b.jpg")).code, DL_OK) << list;
  }
  EXPECT_TRUE(proxy.Requests().empty());
  ScopedEnv other("no_proxy", "example.org");
  EXPECT_EQ(Fetch(m_plain.Url("/a.jpg")).code, DL_OK);
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(ProxiedPictureTest, CredentialsInTheProxyAddress) {
  TestProxy proxy(TestProxy::Answer::Forward, "Basic dXNlcjpwQHNz");  // user:p@ss
  UseProxy("http://user:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(Fetch(m_plain.Url("/a.jpg")).code, DL_OK);
  EXPECT_EQ(Fetch(m_secure.Url("/b.jpg")).code, DL_OK);
  EXPECT_EQ(proxy.RequestLines().size(), 2u);
  // The proxy's field never reaches the server.
  EXPECT_FALSE(HasField(m_plain.Requests().back(), "Proxy-Authorization"));

  UseProxy(proxy.Address());
  const std::string name = "proxy 127.0.0.1:" + std::to_string(proxy.port());
  const Result plain = Fetch(m_plain.Url("/a.jpg"));
  EXPECT_EQ(plain.code, DL_NETWORK_ERROR);
  EXPECT_EQ(plain.reason, name + " refused: 407 Proxy Authentication Required");
  const Result secure = Fetch(m_secure.Url("/b.jpg"));
  EXPECT_EQ(secure.code, DL_NETWORK_ERROR);
  EXPECT_EQ(secure.reason, name + " refused: 407 Proxy Authentication Required");
}

TEST_F(ProxiedPictureTest, AProxyThatFailsIsAnErrorNeverADirectConnection) {
  TestProxy refusing(TestProxy::Answer::Refuse);
  const uint16_t closed = ClosedPort();
  const struct {
    const char* what;
    std::string proxy;
    std::string picture;
    std::string reason;
  } cases[] = {
      {"unreachable, plain", "http://127.0.0.1:" + std::to_string(closed), m_plain.Url("/a.jpg"),
       "proxy 127.0.0.1:" + std::to_string(closed) + " cannot be reached: Connection refused"},
      {"unreachable, secure", "127.0.0.1:" + std::to_string(closed), m_secure.Url("/a.jpg"),
       "proxy 127.0.0.1:" + std::to_string(closed) + " cannot be reached: Connection refused"},
      {"refusing the tunnel", refusing.Address(), m_secure.Url("/a.jpg"),
       "proxy 127.0.0.1:" + std::to_string(refusing.port()) + " refused: 403 Forbidden"},
      {"a socks proxy", "socks5://127.0.0.1:1080", m_plain.Url("/a.jpg"),
       "proxy socks5://127.0.0.1:1080 is not an http proxy"},
      {"a proxy that does not resolve", "http://no-such-proxy.invalid:3128", m_plain.Url("/a.jpg"),
       "proxy no-such-proxy.invalid:3128 does not resolve: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseProxy(c.proxy);
    const Result result = Fetch(c.picture);
    EXPECT_EQ(result.code, DL_NETWORK_ERROR);
    EXPECT_EQ(result.reason.rfind(c.reason, 0), 0u) << result.reason;
    EXPECT_FALSE(Exists());
  }
  EXPECT_TRUE(m_plain.Requests().empty());
  EXPECT_TRUE(m_secure.Requests().empty());
}

TEST_F(PictureRequestTest, CompressedAnswersAreDecodedWithinTheLimits) {
  const std::string picture = Picture(300000);
  const std::string bomb = Compressed(std::string(16 * 1024 * 1024, '\0'), 31);
  ScriptedServer server(ScriptedServer::Routes(
      {{"/gzip.jpg", HttpResponse("200 OK", Compressed(picture, 31), "Content-Encoding: gzip\r\n")},
       {"/x-gzip.jpg", HttpResponse("200 OK", Compressed(picture, 31), "content-encoding: X-GZIP\r\n")},
       {"/deflate.jpg", HttpResponse("200 OK", Compressed(picture, 15), "Content-Encoding: deflate\r\n")},
       {"/bare.jpg", HttpResponse("200 OK", Compressed(picture, -15), "Content-Encoding: deflate\r\n")},
       {"/bomb.jpg", HttpResponse("200 OK", bomb, "Content-Encoding: gzip\r\n")},
       {"/small.jpg", HttpResponse("200 OK", Compressed(std::string(2000, 'a'), 31), "Content-Encoding: gzip\r\n")},
       {"/br.jpg", HttpResponse("200 OK", "whatever", "Content-Encoding: br\r\n")},
       {"/broken.jpg", HttpResponse("200 OK", std::string(5000, 'z'), "Content-Encoding: gzip\r\n")}},
      HttpResponse("404 Not Found", "")));
  const struct {
    const char* path;
    int code;
    const char* reason;
    bool saved;
  } cases[] = {
      {"/gzip.jpg", DL_OK, "", true},
      {"/x-gzip.jpg", DL_OK, "", true},
      {"/deflate.jpg", DL_OK, "", true},
      {"/bare.jpg", DL_OK, "", true},
      {"/bomb.jpg", DL_IMPROPER_SIZE, "larger than the 5000 KB limit once decompressed", false},
      {"/small.jpg", DL_IMPROPER_SIZE, "smaller than the 3 KB minimum once decompressed", false},
      {"/br.jpg", DL_NETWORK_ERROR, "the answer is compressed as \"br\", which is not decoded", false},
      {"/broken.jpg", DL_NETWORK_ERROR, "the answer's gzip compression does not decode", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = std::string(c.path + 1);
    const Result result = Fetch(server.Url(c.path), {}, name, 5000 * 1024, 3 * 1024);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(Exists(name), c.saved);
    if (c.saved) {
      EXPECT_EQ(Saved(name), picture);
    }
    EXPECT_EQ(Field(server.Requests().back(), "Accept-Encoding"), "identity");
  }
  // The plain request of old keeps what came, as it came.
  m_worker.m_bModernPictures = false;
  EXPECT_EQ(Fetch(server.Url("/gzip.jpg"), {}, "raw.jpg").code, DL_OK);
  EXPECT_EQ(Saved("raw.jpg"), Compressed(picture, 31));
  EXPECT_FALSE(HasField(server.Requests().back(), "Accept-Encoding"));
}

TEST_F(PictureRequestTest, CompressedPicturesOverTls) {
  const std::string picture = Picture(200000);
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", Compressed(picture, 31),
                                                           "Content-Encoding: gzip\r\n")),
                        MakeTlsServerContext(TlsCertificateKind::Good));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Fetch(server.Url("/a.jpg")).code, DL_OK);
    EXPECT_EQ(Saved(), picture);
  }
}

}  // namespace
