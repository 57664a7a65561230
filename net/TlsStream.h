#pragma once
// TLS on a connected socket, for the picture workers (OpenSSL): server name
// indication, the certificate and the host name checked against the system's
// trust store (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR replace its file and
// folder when set), TLS 1.2 or newer. The socket is non-blocking: every wait
// is a poll that gives up after the time-out and looks at the cancel flag
// meanwhile, so neither a silent server nor a cancelled task holds a worker.
// The whole handshake has an overall limit besides the wait for each step, so
// that a server answering a byte at a time cannot hold a worker. Each thread
// keeps the sessions of the last few servers it spoke to, so that a new
// connection to the same server resumes its session instead of proving the
// certificate again.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

class TlsStream {
 public:
  // Longest time a handshake may take in all.
  static constexpr std::chrono::seconds HANDSHAKE_LIMIT{30};

  // sock stays the caller's: connected, non-blocking, closed by the caller
  // after the stream has gone. timeoutMs bounds each wait, handshakeLimit the
  // whole handshake.
  TlsStream(int sock, const std::atomic<uint8_t>& cancel, int timeoutMs,
            std::chrono::milliseconds handshakeLimit = HANDSHAKE_LIMIT);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The handshake with the server named host (a name or an IPv4 address) on
  // port: DL_OK; DL_NETWORK_ERROR when no session comes about, the
  // certificate does not verify or names another host; DL_CUT when the
  // cancel flag came first.
  int Handshake(const char* host, uint16_t port);
  // Like recv with flags 0 or MSG_PEEK: the bytes taken (or looked at), 0
  // once the server has closed, -1 on a failure, the time-out, the cancel
  // flag or deadline. Bytes that arrive below TLS renew the time-out (they
  // are the link's pace) but never the deadline: a record trickled a byte at
  // a time brings nothing readable until it is whole.
  ssize_t Receive(char* data, size_t size, int flags,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // Sends all bytes; false on a failure, the time-out or the cancel flag.
  bool SendAll(const char* data, size_t size);
  // The flag that cuts waits from now on (a kept stream serves task after task).
  void SetCancel(const std::atomic<uint8_t>& cancel) { m_pCancel = &cancel; }
  // Whether the last failure was a wait that ran out (the time-out or a
  // deadline), not the server's doing.
  bool TimedOut() const { return m_bTimedOut; }
  // For a stream that has been idle: false when the server has closed it or
  // sent something nobody asked for, so that no request may follow.
  bool StillOpen();

 private:
  using Clock = std::chrono::steady_clock;
  // Waits until the socket can go on with what OpenSSL asked for after a call
  // that returned ret, at most the time-out and never past deadline; false
  // when it cannot (failure, time-out, cancel).
  bool WaitToRetry(int ret, Clock::time_point deadline = Clock::time_point::max());

  int m_nSocket;
  const std::atomic<uint8_t>* m_pCancel;
  int m_nTimeoutMs;
  std::chrono::milliseconds m_handshakeLimit;
  bool m_bTimedOut = false;
  SSL* m_pSsl = nullptr;
  std::string m_strServer;  // "host:port" once the handshake has succeeded
};

// A socket BIO that sends with MSG_NOSIGNAL: a server that has gone must give
// a failed send, not a SIGPIPE that ends the program. The fd stays the
// caller's. Null when OpenSSL has no memory left.
BIO* NewSocketBio(int fd);
