#include "net/TlsStream.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "core/Messages.h"

namespace {

// How often a wait looks at the cancel flag.
constexpr int CANCEL_CHECK_MS = 250;
// Servers whose sessions a worker keeps; the pictures of a page mostly come
// from one or two.
constexpr size_t KEPT_SESSIONS = 8;

// The sessions of this thread's latest servers, newest first. Per thread, so
// that the workers share nothing.
class SessionCache {
 public:
  ~SessionCache() {
    for (auto& entry : m_entries) SSL_SESSION_free(entry.second);
  }
  // The session kept for server, or null; it stays the cache's.
  SSL_SESSION* Find(const std::string& server) const {
    for (const auto& entry : m_entries)
      if (entry.first == server) return entry.second;
    return nullptr;
  }
  // Takes session (null to forget the server).
  void Keep(const std::string& server, SSL_SESSION* session) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->first == server) {
        SSL_SESSION_free(it->second);
        m_entries.erase(it);
        break;
      }
    }
    if (!session) return;
    if (m_entries.size() == KEPT_SESSIONS) {
      SSL_SESSION_free(m_entries.back().second);
      m_entries.pop_back();
    }
    m_entries.emplace(m_entries.begin(), server, session);
  }

 private:
  std::vector<std::pair<std::string, SSL_SESSION*>> m_entries;
};

thread_local SessionCache t_sessions;

// One client context for every worker and every download: it holds the trust
// store, which is read once (the system's bundle is far too big to read per
// picture). OpenSSL lets many threads make sessions from one context.
SSL_CTX* ClientContext() {
  static SSL_CTX* const s_context = [] {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context && (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
                    SSL_CTX_set_default_verify_paths(context) != 1)) {
      SSL_CTX_free(context);
      context = nullptr;
    }
    if (context) {
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
      // Many servers close without the closing alert: that reads as an end
      // of the stream, and the body's framing tells whether it was whole.
      SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
      // Whatever has arrived is taken in one receive, not a record's header
      // and then its body in two.
      SSL_CTX_set_read_ahead(context, 1);
    }
    ERR_clear_error();
    return context;
  }();
  return s_context;
}

int BioFd(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = send(BioFd(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = recv(BioFd(bio), data, static_cast<size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  // OpenSSL asks whether a read of nothing was the end of the stream: only
  // then does a close without the closing alert count as one.
  if (n == 0 && size > 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

long BioControl(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
  return 0;
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* const s_method = [] {
    BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvidane socket");
    if (method && (BIO_meth_set_write(method, BioWrite) != 1 || BIO_meth_set_read(method, BioRead) != 1 ||
                   BIO_meth_set_ctrl(method, BioControl) != 1)) {
      BIO_meth_free(method);
      method = nullptr;
    }
    return method;
  }();
  return s_method;
}

bool IsIpAddress(const char* host) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}

}  // namespace

BIO* NewSocketBio(int fd) {
  BIO_METHOD* method = SocketBioMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

TlsStream::TlsStream(int sock, const std::atomic<uint8_t>& cancel, int timeoutMs,
                     std::chrono::milliseconds handshakeLimit)
    : m_nSocket(sock), m_pCancel(&cancel), m_nTimeoutMs(timeoutMs), m_handshakeLimit(handshakeLimit) {}

TlsStream::~TlsStream() {
  // By now a TLS 1.3 server has sent its tickets with the body; the next
  // connection to it can resume. The closing alert goes out first (one try,
  // the socket does not wait): OpenSSL takes a session whose connection was
  // not closed so for a broken one and never resumes it.
  if (!m_strServer.empty()) {
    ERR_clear_error();
    SSL_shutdown(m_pSsl);
    SSL_SESSION* session = SSL_get1_session(m_pSsl);
    if (session && !SSL_SESSION_is_resumable(session)) {
      SSL_SESSION_free(session);
      session = nullptr;
    }
    t_sessions.Keep(m_strServer, session);
  }
  SSL_free(m_pSsl);
  // What went wrong here is not left for the next call on this thread to find.
  ERR_clear_error();
}

bool TlsStream::WaitToRetry(int ret, Clock::time_point deadline) {
  m_bTimedOut = false;
  const int error = SSL_get_error(m_pSsl, ret);
  short events;
  if (error == SSL_ERROR_WANT_READ)
    events = POLLIN;
  else if (error == SSL_ERROR_WANT_WRITE)
    events = POLLOUT;
  else
    return false;
  deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(m_nTimeoutMs));
  for (;;) {
    if (*m_pCancel != 0) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{m_nSocket, events, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(CANCEL_CHECK_MS, left)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  m_bTimedOut = true;
  return false;
}

bool TlsStream::StillOpen() {
  if (!m_pSsl || SSL_has_pending(m_pSsl)) return false;
  pollfd pfd{m_nSocket, POLLIN, 0};
  const int ready = poll(&pfd, 1, 0);
  if (ready == 0) return true;
  if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  // Records that carry nothing for the application (a TLS 1.3 server's late
  // session tickets) leave the stream as it was; a closing alert, the end of
  // the stream or unasked-for bytes do not.
  ERR_clear_error();
  char byte;
  size_t got = 0;
  const int ret = SSL_peek_ex(m_pSsl, &byte, 1, &got);
  const bool open = ret != 1 && SSL_get_error(m_pSsl, ret) == SSL_ERROR_WANT_READ;
  ERR_clear_error();
  return open;
}

int TlsStream::Handshake(const char* host, uint16_t port) {
  SSL_CTX* context = ClientContext();
  if (!context || m_pSsl || !host || !*host) return DL_NETWORK_ERROR;
  m_pSsl = SSL_new(context);
  BIO* bio = m_pSsl ? NewSocketBio(m_nSocket) : nullptr;
  if (!bio) return DL_NETWORK_ERROR;
  SSL_set_bio(m_pSsl, bio, bio);

  // The certificate must name the host the address names; an address given
  // as a number is checked against the certificate's addresses and sends no
  // server name, which may only be a host name.
  X509_VERIFY_PARAM* check = SSL_get0_param(m_pSsl);
  if (IsIpAddress(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host) != 1) return DL_NETWORK_ERROR;
  } else {
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(check, host, 0) != 1 || SSL_set_tlsext_host_name(m_pSsl, host) != 1)
      return DL_NETWORK_ERROR;
  }

  // A session is only kept for the host and port it was verified for.
  const std::string server = std::string(host) + ":" + std::to_string(port);
  if (SSL_SESSION* kept = t_sessions.Find(server)) SSL_set_session(m_pSsl, kept);

  const Clock::time_point deadline = Clock::now() + m_handshakeLimit;
  for (;;) {
    ERR_clear_error();
    const int ret = SSL_connect(m_pSsl);
    if (ret == 1) break;
    if (!WaitToRetry(ret, deadline)) {
      t_sessions.Keep(server, nullptr);
      return *m_pCancel != 0 ? DL_CUT : DL_NETWORK_ERROR;
    }
  }
  // SSL_VERIFY_PEER already ends a handshake whose certificate fails; this
  // makes sure there was one at all.
  X509* certificate = SSL_get1_peer_certificate(m_pSsl);
  const bool verified = certificate && SSL_get_verify_result(m_pSsl) == X509_V_OK;
  X509_free(certificate);
  if (!verified) {
    t_sessions.Keep(server, nullptr);
    return DL_NETWORK_ERROR;
  }
  m_strServer = server;
  return DL_OK;
}

ssize_t TlsStream::Receive(char* data, size_t size, int flags, Clock::time_point deadline) {
  m_bTimedOut = false;
  if (!m_pSsl) return -1;
  for (;;) {
    ERR_clear_error();
    size_t got = 0;
    const int ret = (flags & MSG_PEEK) ? SSL_peek_ex(m_pSsl, data, size, &got) : SSL_read_ex(m_pSsl, data, size, &got);
    if (ret == 1) return static_cast<ssize_t>(got);
    if (SSL_get_error(m_pSsl, ret) == SSL_ERROR_ZERO_RETURN) return 0;
    if (!WaitToRetry(ret, deadline)) return -1;
  }
}

bool TlsStream::SendAll(const char* data, size_t size) {
  if (!m_pSsl) return false;
  while (size > 0) {
    ERR_clear_error();
    size_t sent = 0;
    const int ret = SSL_write_ex(m_pSsl, data, size, &sent);
    if (ret == 1) {
      data += sent;
      size -= sent;
    } else if (!WaitToRetry(ret)) {
      return false;
    }
  }
  return true;
}
