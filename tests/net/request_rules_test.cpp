// The rules a picture request is built by: which Referer it carries, which
// proxy it goes through, which User-Agent it names, and how a compressed
// answer is decoded.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <string>

#include "net/ContentDecoding.h"
#include "net/ProxyConfig.h"
#include "net/RefererPolicy.h"
#include "net/UserAgent.h"

namespace {

TEST(RefererPolicyTest, BrowsersDefaultPolicy) {
  const struct {
    const char* page;
    const char* target;
    const char* referer;
  } cases[] = {
      // The same origin gets the whole page, without its fragment.
      {"http://a.example/gallery/p.html?id=3#top", "http://a.example/img/1.jpg", "http://a.example/gallery/p.html?id=3"},
      {"https://a.example:8443/p", "https://A.EXAMPLE:8443/1.jpg", "https://a.example:8443/p"},
      {"http://a.example", "http://a.example/1.jpg", "http://a.example/"},
      {"http://a.example#x", "http://a.example/1.jpg", "http://a.example/"},
      // Another host, port or scheme gets the origin alone.
      {"http://a.example/gallery/p.html", "http://cdn.example/1.jpg", "http://a.example/"},
      {"http://a.example:8080/p.html", "http://a.example/1.jpg", "http://a.example:8080/"},
      {"http://a.example/p.html", "https://a.example/1.jpg", "http://a.example/"},
      {"https://a.example:443/p.html", "https://img.example/1.jpg", "https://a.example/"},
      {"http://[::1]:81/p.html", "http://127.0.0.1:81/1.jpg", "http://[::1]:81/"},
      // Never from https down to http, never for no page.
      {"https://a.example/p.html", "http://a.example/1.jpg", ""},
      {"https://a.example/p.html", "http://cdn.example/1.jpg", ""},
      {"", "http://a.example/1.jpg", ""},
      {"ftp://a.example/p", "http://a.example/1.jpg", ""},
      {"not an address", "http://a.example/1.jpg", ""},
      // Credentials never go out; bytes that cannot stand in a URL go encoded.
      {"http://user:secret@a.example/p.html", "http://a.example/1.jpg", "http://a.example/p.html"},
      {"http://user:secret@a.example/p.html", "http://b.example/1.jpg", "http://a.example/"},
      {"http://a.example/a b\r\nX: y", "http://a.example/1.jpg", "http://a.example/a%20b%0D%0AX:%20y"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefererFor(c.page, c.target), c.referer) << c.page << " -> " << c.target;

  // A page address longer than browsers send is cut to its origin.
  const std::string longPage = "http://a.example/" + std::string(REFERER_MAX_BYTES, 'x');
  EXPECT_EQ(RefererFor(longPage, "http://a.example/1.jpg"), "http://a.example/");
}

struct Environment {
  std::map<std::string, std::string> values;
  EnvironmentLookup Lookup() const {
    return [this](const char* name) -> const char* {
      const auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

TEST(ProxyConfigTest, TheVariablesAsCurlReadsThem) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    const char* scheme;
    const char* host;
    ProxyChoice choice;
    const char* proxyHost;
    uint16_t port;
    const char* credentials;
    const char* name;
  } cases[] = {
      {"nothing set", {}, "http", "a.example", ProxyChoice::Direct, "", 0, "", ""},
      {"http_proxy", {{"http_proxy", "http://10.0.0.1:3128"}}, "http", "a.example", ProxyChoice::Http, "10.0.0.1",
       3128, "", "10.0.0.1:3128"},
      {"http_proxy is not for https", {{"http_proxy", "http://10.0.0.1:3128"}}, "https", "a.example",
       ProxyChoice::Direct, "", 0, "", ""},
      {"https_proxy", {{"https_proxy", "10.0.0.2:8080"}}, "https", "a.example", ProxyChoice::Http, "10.0.0.2", 8080,
       "", "10.0.0.2:8080"},
      {"HTTPS_PROXY in upper case", {{"HTTPS_PROXY", "http://10.0.0.2:8080/"}}, "https", "a.example",
       ProxyChoice::Http, "10.0.0.2", 8080, "", "10.0.0.2:8080"},
      {"HTTP_PROXY in upper case is never read", {{"HTTP_PROXY", "http://10.0.0.1:3128"}}, "http", "a.example",
       ProxyChoice::Direct, "", 0, "", ""},
      {"lower case first", {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}}, "https", "a.example",
       ProxyChoice::Http, "low", 1, "", "low:1"},
      {"all_proxy for either", {{"all_proxy", "http://any.example"}}, "http", "a.example", ProxyChoice::Http,
       "any.example", 1080, "", "any.example:1080"},
      {"ALL_PROXY", {{"ALL_PROXY", "http://any.example:9"}}, "https", "a.example", ProxyChoice::Http, "any.example",
       9, "", "any.example:9"},
      {"the scheme's own before all_proxy", {{"all_proxy", "http://any:1"}, {"http_proxy", "http://own:2"}}, "http",
       "a.example", ProxyChoice::Http, "own", 2, "", "own:2"},
      {"empty is unset", {{"http_proxy", ""}, {"all_proxy", "http://any:1"}}, "http", "a.example", ProxyChoice::Http,
       "any", 1, "", "any:1"},
      {"credentials decoded", {{"http_proxy", "http://us%65r:p%40ss:w@10.0.0.1:3128"}}, "http", "a.example",
       ProxyChoice::Http, "10.0.0.1", 3128, "user:p@ss:w", "10.0.0.1:3128"},
      {"an IPv6 proxy", {{"http_proxy", "http://[::1]:3128"}}, "http", "a.example", ProxyChoice::Http, "::1", 3128, "",
       "[::1]:3128"},
      {"no_proxy bypasses", {{"http_proxy", "http://p:1"}, {"no_proxy", "localhost,a.example"}}, "http",
       "A.Example", ProxyChoice::Direct, "", 0, "", ""},
      {"NO_PROXY too", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.example"}}, "http", "a.example",
       ProxyChoice::Direct, "", 0, "", ""},
      {"socks is not spoken", {{"all_proxy", "socks5://user:pw@10.0.0.3:1080"}}, "https", "a.example",
       ProxyChoice::Unsupported, "", 0, "", "socks5://10.0.0.3:1080"},
      {"nor TLS to the proxy", {{"https_proxy", "https://10.0.0.4"}}, "https", "a.example", ProxyChoice::Unsupported,
       "", 0, "", "https://10.0.0.4"},
      {"an address that does not split", {{"http_proxy", "http://:80"}}, "http", "a.example",
       ProxyChoice::Unsupported, "", 0, "", "an unreadable address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Environment env{c.env};
    ProxyServer server;
    EXPECT_EQ(ChooseProxy(c.scheme, c.host, server, env.Lookup()), c.choice);
    if (c.choice == ProxyChoice::Http) {
      EXPECT_EQ(server.host, c.proxyHost);
      EXPECT_EQ(server.port, c.port);
      EXPECT_EQ(server.credentials, c.credentials);
    }
    EXPECT_EQ(server.name, c.name);
  }
}

TEST(ProxyConfigTest, NoProxyNamesHostsAndTheirSubdomains) {
  const struct {
    const char* list;
    const char* host;
    bool covers;
  } cases[] = {
      {"*", "anything.example", true},
      {"example.org", "example.org", true},
      {"example.org", "img.example.org", true},
      {".example.org", "img.example.org", true},
      {".example.org", "example.org", true},
      {"example.org", "badexample.org", false},
      {"example.org", "example.org.evil", false},
      {"a.example, b.example", "b.example", true},
      {"a.example b.example\tc.example", "c.example", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
      {"", "a.example", false},
      {",,", "a.example", false},
      {"*.example", "a.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NoProxyCovers(c.list, c.host), c.covers) << c.list << " / " << c.host;
}

TEST(ProxyConfigTest, BasicAuthorizationIsBase64) {
  const struct {
    const char* credentials;
    const char* field;
  } cases[] = {
      {"user:pass", "Basic dXNlcjpwYXNz"},
      {"a:b", "Basic YTpi"},
      {"ab:c", "Basic YWI6Yw=="},
      {"Aladdin:open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const auto& c : cases) EXPECT_EQ(BasicAuthorization(c.credentials), c.field);
}

TEST(UserAgentTest, ABrowsersFormNamingCorvidaneUnlessOneIsSet) {
  const std::string fallback = DefaultUserAgent();
  EXPECT_EQ(fallback.rfind("Mozilla/5.0 (X11; Linux ", 0), 0u) << fallback;
  EXPECT_NE(fallback.find(") Corvidane/"), std::string::npos) << fallback;
  EXPECT_EQ(fallback.find("MSIE"), std::string::npos);

  const struct {
    std::string configured;
    std::string sent;
  } cases[] = {
      {"", fallback},
      {"   ", fallback},
      {"MyAgent/2.0 (test)", "MyAgent/2.0 (test)"},
      {"  padded/1 ", "padded/1"},
      {"two\r\nX-Injected: 1", fallback},
      {"tab\tinside", "tab\tinside"},
      {"caf\xc3\xa9/1", fallback},
      {std::string(USER_AGENT_MAX_BYTES, 'a'), std::string(USER_AGENT_MAX_BYTES, 'a')},
      {std::string(USER_AGENT_MAX_BYTES + 1, 'a'), fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseUserAgent(c.configured), c.sent) << c.configured;
}

TEST(ContentDecodingTest, CodingNames) {
  const struct {
    const char* value;
    ContentCoding coding;
  } cases[] = {
      {"", ContentCoding::Identity},    {"identity", ContentCoding::Identity}, {"gzip", ContentCoding::Gzip},
      {" GZip ", ContentCoding::Gzip},  {"x-gzip", ContentCoding::Gzip},       {"deflate", ContentCoding::Deflate},
      {"br", ContentCoding::Other},     {"gzip, gzip", ContentCoding::Other},  {"zstd", ContentCoding::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadContentCoding(c.value), c.coding) << c.value;
}

// Bytes compressed by zlib itself: a gzip member, a zlib stream or a bare
// deflate stream, by window bits.
std::string Compressed(const std::string& data, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes = {}) : m_fd(memfd_create("test", MFD_CLOEXEC)) {
    EXPECT_EQ(write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { close(m_fd); }
  int fd() const { return m_fd; }
  std::string Bytes() const {
    std::string out;
    char block[4096];
    lseek(m_fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(m_fd, block, sizeof block)) > 0;) out.append(block, static_cast<size_t>(n));
    return out;
  }

 private:
  int m_fd;
};

TEST(ContentDecodingTest, DecodesWithinTheLimit) {
  std::string picture;
  for (int i = 0; i < 200000; ++i) picture += static_cast<char>((i * 7919) % 251);
  const std::string gzip = Compressed(picture, 31);
  const std::string zlibStream = Compressed(picture, 15);
  const std::string bare = Compressed(picture, -15);
  const std::string bomb = Compressed(std::string(50 * 1024 * 1024, '\0'), 31);
  ASSERT_LT(bomb.size(), 100000u);

  const struct {
    const char* what;
    std::string compressed;
    ContentCoding coding;
    uint64_t maxBytes;
    DecodeEnd end;
    std::string decoded;
  } cases[] = {
      {"gzip", gzip, ContentCoding::Gzip, 512000, DecodeEnd::Complete, picture},
      {"deflate as named (zlib)", zlibStream, ContentCoding::Deflate, 512000, DecodeEnd::Complete, picture},
      {"deflate as some servers send it (bare)", bare, ContentCoding::Deflate, 512000, DecodeEnd::Complete, picture},
      {"two gzip members", Compressed("abc", 31) + Compressed("def", 31), ContentCoding::Gzip, 100,
       DecodeEnd::Complete, "abcdef"},
      {"exactly the maximum", gzip, ContentCoding::Gzip, picture.size(), DecodeEnd::Complete, picture},
      {"one byte past the maximum", gzip, ContentCoding::Gzip, picture.size() - 1, DecodeEnd::Oversize, ""},
      {"a bomb", bomb, ContentCoding::Gzip, 5000 * 1024, DecodeEnd::Oversize, ""},
      {"cut short", gzip.substr(0, gzip.size() / 2), ContentCoding::Gzip, 512000, DecodeEnd::Truncated, ""},
      {"not gzip at all", picture.substr(0, 1000), ContentCoding::Gzip, 512000, DecodeEnd::Corrupt, ""},
      {"a damaged stream", gzip.substr(0, 20) + std::string(200, '\xff'), ContentCoding::Gzip, 512000,
       DecodeEnd::Corrupt, ""},
      {"empty", "", ContentCoding::Deflate, 512000, DecodeEnd::Truncated, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile in(c.compressed);
    MemoryFile out;
    uint64_t decoded = 0;
    EXPECT_EQ(DecodeFile(in.fd(), out.fd(), c.coding, c.maxBytes, decoded), c.end);
    EXPECT_LE(decoded, c.maxBytes);
    EXPECT_EQ(out.Bytes().size(), decoded);
    if (c.end == DecodeEnd::Complete) {
      EXPECT_EQ(out.Bytes(), c.decoded);
    } else if (c.end == DecodeEnd::Truncated) {
      EXPECT_EQ(out.Bytes(), picture.substr(0, decoded));
    }
  }
}

}  // namespace
