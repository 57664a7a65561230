// A picture download's answer as the download worker reads it off a real
// connection: a server on 127.0.0.1 answers the worker's request with the
// input's bytes (status line, header, interim answers, a body framed by a
// length, chunks with their trailer, or the close), sent in pieces, over plain
// http or TLS. Then the worker asks the same server for a second picture,
// which comes whole: whatever the first answer was, a connection kept after
// it must hold nothing of it (the reuse rule), and a connection not kept must
// leave the next picture to a new one.
//
// Input: one byte whose lowest bit chooses TLS and whose others the size of
// the pieces the answer is sent in (at least a 256th of it), then the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/LocalFileName.h"
#include "core/Messages.h"
#include "fuzz/FuzzInput.h"
#include "net/DownloadWorker.h"
#include "net/TlsStream.h"
#include "tests/support/TlsCertificates.h"

namespace {

constexpr const char* kSecondAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nSECOND";
// How long a TLS server waits for a further request before it closes: long
// enough for the worker's next request on a kept connection, short enough
// for an answer that ends only with the close.
constexpr int kIdleCloseMs = 5;
constexpr uint32_t kMaxBytes = 64 * 1024;

// One connection of the server's, plain or TLS, blocking.
class ServerSide {
 public:
  ServerSide(int fd, SSL_CTX* tls) : m_fd(fd) {
    if (!tls) return;
    // Sends without SIGPIPE: the worker may close before the answer is out.
    m_pTls = SSL_new(tls);
    BIO* bio = m_pTls ? NewSocketBio(fd) : nullptr;
    if (bio) SSL_set_bio(m_pTls, bio, bio);
    if (!bio || SSL_accept(m_pTls) != 1) {
      SSL_free(m_pTls);
      m_pTls = nullptr;
      m_bBroken = true;
    }
  }
  ~ServerSide() {
    if (m_pTls) {
      SSL_shutdown(m_pTls);
      SSL_free(m_pTls);
    }
    close(m_fd);
    ERR_clear_error();
  }
  bool Broken() const { return m_bBroken; }
  bool Secure() const { return m_pTls != nullptr; }

  // The request's head, "" when the client closed first.
  std::string ReadHead() {
    std::string head;
    char c;
    while (head.size() < 65536 && Receive(&c) == 1) {
      head += c;
      if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return {};
  }
  bool Send(std::string_view bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const std::string_view part = bytes.substr(at, piece);
      size_t sent = 0;
      if (m_pTls ? SSL_write_ex(m_pTls, part.data(), part.size(), &sent) != 1
                 : send(m_fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size()))
        return false;
    }
    return true;
  }
  // Whether the client sends more within ms.
  bool MoreWithin(int ms) {
    if (m_pTls && SSL_has_pending(m_pTls)) return true;
    pollfd pfd{m_fd, POLLIN, 0};
    return poll(&pfd, 1, ms) > 0;
  }
  // Tells the client the answer ends here and waits until it has closed.
  void EndAndDrain() {
    shutdown(m_fd, SHUT_WR);
    char c;
    while (Receive(&c) == 1) {
    }
  }

 private:
  ssize_t Receive(char* c) {
    if (!m_pTls) return recv(m_fd, c, 1, 0);
    size_t got = 0;
    return SSL_read_ex(m_pTls, c, 1, &got) == 1 ? 1 : 0;
  }
  int m_fd;
  SSL* m_pTls = nullptr;
  bool m_bBroken = false;
};

// A listening socket on 127.0.0.1, for the whole run.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  SSL_CTX* tls = nullptr;

  explicit Listener(SSL_CTX* context) : tls(context) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      StopOnMachineFailure("listen");
    port = ntohs(addr.sin_port);
  }
};

// Serves connections until stop is set: the first request of all gets the
// answer, every later one the second picture.
void Serve(const Listener& listener, std::string_view answer, size_t piece, const std::atomic<bool>& stop) {
  bool answered = false;
  while (!stop) {
    pollfd pfd{listener.fd, POLLIN, 0};
    if (poll(&pfd, 1, 1) <= 0) continue;
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServerSide conn(fd, listener.tls);
    if (conn.Broken()) continue;
    for (;;) {
      if (conn.ReadHead().empty()) break;
      const bool first = !answered;
      answered = true;
      if (!conn.Send(first ? answer : std::string_view(kSecondAnswer), first ? piece : SIZE_MAX)) break;
      // Plain http asked for the close; over TLS the client may ask again.
      if (!conn.Secure()) {
        conn.EndAndDrain();
        break;
      }
      if (!conn.MoreWithin(kIdleCloseMs)) break;
    }
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_trusted = (TrustTestAuthority(), true);
  static const Listener s_plain(nullptr);
  static const Listener s_secure(MakeTlsServerContext(TlsCertificateKind::Good));
  (void)s_trusted;

  FuzzInput input(data, size);
  const uint8_t options = input.Byte();
  const bool secure = (options & 1) != 0;
  const std::string_view answer = input.Rest();
  // At most a few hundred pieces: a long answer a byte at a time costs
  // seconds and finds nothing shorter pieces do not.
  const size_t piece = std::max(1 + static_cast<size_t>(options >> 1) * 97, answer.size() / 256 + 1);
  const Listener& listener = secure ? s_secure : s_plain;

  std::atomic<bool> stop{false};
  std::thread server(Serve, std::cref(listener), answer, piece, std::cref(stop));

  const std::string base = (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(listener.port);
  // Pictures are saved under names of their own in the scratch folder.
  auto target = [](const char* name) {
    PictureTarget t;
    t.folder = ScratchFolder().substr(0, ScratchFolder().size() - 1);
    t.file.name = name;
    t.file.extension = ".jpg";
    return t;
  };
  std::string saved[2];
  {
    DownloadWorker worker;
    worker.m_nMaxBytes = kMaxBytes;
    worker.m_bFollowRedirects = false;
    const int result = DoneResult(static_cast<uintptr_t>(worker.Download((base + "/first.jpg").c_str(), target("first"))));
    FUZZ_CHECK(result == DL_OK || result == DL_NETWORK_ERROR || result == DL_IMPROPER_SIZE || result == DL_CUT);
    saved[0] = worker.m_strSavedPath;
    // A refused answer or size leaves no file; a file is never over the limit.
    std::error_code error;
    if (result == DL_NETWORK_ERROR || result == DL_IMPROPER_SIZE) FUZZ_CHECK(saved[0].empty());
    if (!saved[0].empty()) FUZZ_CHECK(std::filesystem::file_size(saved[0], error) <= kMaxBytes && !error);
    if (secure) {
      FUZZ_CHECK(worker.Download((base + "/second.jpg").c_str(), target("second")) == DL_OK);
      saved[1] = worker.m_strSavedPath;
      FUZZ_CHECK(ReadWhole(saved[1]) == "SECOND");
    }
  }
  stop = true;
  server.join();
  std::error_code ignored;
  for (const std::string& path : saved)
    if (!path.empty()) std::filesystem::remove(path, ignored);
  return 0;
}
