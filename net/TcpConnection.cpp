#include "net/TcpConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Messages.h"
#include "net/TlsStream.h"
#include "platform/FileBytes.h"

namespace {

constexpr int RECEIVE_TIMEOUT_SECONDS = 5;
// How often a connection that is still opening looks at the cancel flag: a
// host that does not answer must not keep Pause or the program's exit waiting
// for minutes.
constexpr int CONNECT_CANCEL_POLL_MS = 250;
// The largest TLS record's payload.
constexpr size_t TLS_BLOCK_SIZE = 16384;
// Room in the pipe for the largest block a body is received in. Pages are
// taken only while a block is on its way, so ten idle workers hold none.
constexpr int PIPE_SIZE = 1024 * 1024;

ssize_t Splice(int from, int to, size_t size) {
  ssize_t n;
  do {
    n = splice(from, nullptr, to, nullptr, size, SPLICE_F_MOVE);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Moves up to size bytes from the pipe into the file: the count moved, or -1.
// A file that takes no splice (some device and FUSE files) is written from a
// small buffer instead.
ssize_t Drain(int pipe, int file, size_t size) {
  const ssize_t moved = Splice(pipe, file, size);
  if (moved >= 0 || errno != EINVAL) return moved;
  char block[16384];
  ssize_t n;
  do {
    n = read(pipe, block, std::min(size, sizeof block));
  } while (n < 0 && errno == EINTR);
  if (n > 0 && !WriteAllBytes(file, std::string_view(block, static_cast<size_t>(n)))) return -1;
  return n;
}

}  // namespace

bool SplicePipe::Open() {
  if (m_fd[0] >= 0) return true;
  if (pipe2(m_fd, O_CLOEXEC) != 0) {
    m_fd[0] = m_fd[1] = -1;
    return false;
  }
  // A larger pipe takes a block in one go; the default one still works, in smaller steps.
  fcntl(m_fd[1], F_SETPIPE_SZ, PIPE_SIZE);
  return true;
}

void SplicePipe::Close() {
  for (int& fd : m_fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

TcpConnection::TcpConnection(SplicePipe& pipe) : m_pipe(pipe) {}

TcpConnection::~TcpConnection() { Close(); }

int TcpConnection::Connect(const sockaddr* address, socklen_t length, const std::atomic<uint8_t>& cancel,
                           std::chrono::milliseconds limit) {
  Close();
  m_nConnectError = 0;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  m_nPort = ntohs(address->sa_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
  m_fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) {
    m_nConnectError = errno;
    return DL_NO_SOCKET;
  }
  // A connect not done within the send time-out returns and goes on in the
  // background, so that the cancel flag is looked at meanwhile, while one done
  // at once costs no further calls. The request, the only thing sent, always
  // fits a fresh connection's buffer and never meets that time-out.
  timeval step{};
  step.tv_usec = CONNECT_CANCEL_POLL_MS * 1000;
  setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
  timeval timeout{};
  timeout.tv_sec = RECEIVE_TIMEOUT_SECONDS;
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  if (connect(m_fd, address, length) == 0) return DL_OK;
  m_nConnectError = errno;
  int result = DL_NETWORK_ERROR;
  if (errno == EINPROGRESS || errno == EINTR || errno == EAGAIN) {
    m_nConnectError = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (cancel != 0) {
        result = DL_CUT;
        break;
      }
      // Measured in the limit's own unit: its largest value must not overflow.
      if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) >= limit) {
        m_nConnectError = ETIMEDOUT;
        break;
      }
      pollfd pfd{m_fd, POLLOUT, 0};
      const int ready = poll(&pfd, 1, CONNECT_CANCEL_POLL_MS);
      if (ready < 0 && errno != EINTR) {
        m_nConnectError = errno;
        break;
      }
      if (ready > 0) {
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        m_nConnectError = error;
        if (error == 0) result = DL_OK;
        break;
      }
    }
  }
  if (result != DL_OK) Close();
  return result;
}

int TcpConnection::ConnectAny(const std::vector<sockaddr_storage>& addresses, const std::atomic<uint8_t>& cancel,
                              std::chrono::milliseconds eachButLast) {
  int result = DL_NETWORK_ERROR;
  m_nConnectError = EADDRNOTAVAIL;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const sockaddr_storage& address = addresses[i];
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const auto limit = i + 1 < addresses.size() ? eachButLast : std::chrono::milliseconds::max();
    result = Connect(reinterpret_cast<const sockaddr*>(&address), length, cancel, limit);
    if (result == DL_OK || result == DL_CUT) break;
  }
  return result;
}

int TcpConnection::StartTls(const char* host, const std::atomic<uint8_t>& cancel) {
  if (m_fd < 0) return DL_NETWORK_ERROR;
  // TLS waits with poll, so that the cancel flag is seen while it waits.
  fcntl(m_fd, F_SETFL, O_NONBLOCK);
  // A small write followed by a read (the handshake's last flight, then the
  // request) must not wait for the server's delayed acknowledgement. A plain
  // connection needs no such call: its request is its one write.
  const int one = 1;
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  m_pTls = std::make_unique<TlsStream>(m_fd, cancel, RECEIVE_TIMEOUT_SECONDS * 1000);
  const int result = m_pTls->Handshake(host, m_nPort);
  if (result != DL_OK) Close();
  return result;
}

bool TcpConnection::SendAll(std::string_view bytes) {
  if (m_pTls) {
    if (m_pTls->SendAll(bytes.data(), bytes.size())) return true;
    Close();
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TcpConnection::SetCancel(const std::atomic<uint8_t>& cancel) {
  if (m_pTls) m_pTls->SetCancel(cancel);
}

bool TcpConnection::StillOpen() { return m_fd >= 0 && m_pTls && m_pTls->StillOpen(); }

bool TcpConnection::TimedOut() const { return m_pTls ? m_pTls->TimedOut() : m_bTimedOut; }

bool TcpConnection::AwaitBytes(Clock::time_point deadline) {
  m_bTimedOut = false;
  const Clock::time_point limit = std::min(deadline, Clock::now() + std::chrono::seconds(RECEIVE_TIMEOUT_SECONDS));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  m_bTimedOut = true;
  errno = EAGAIN;
  return false;
}

ssize_t TcpConnection::Read(char* data, size_t size, int flags, Clock::time_point deadline) {
  if (m_fd < 0) return -1;
  if (!m_strUnread.empty()) {
    const size_t n = std::min(size, m_strUnread.size());
    std::memcpy(data, m_strUnread.data(), n);
    if ((flags & MSG_PEEK) == 0) m_strUnread.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  if (m_pTls) return m_pTls->Receive(data, size, flags, deadline);
  if (!AwaitBytes(deadline)) return -1;
  ssize_t n;
  do {
    n = recv(m_fd, data, size, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t TcpConnection::Peek(char* data, size_t size, Clock::time_point deadline) {
  return Read(data, size, MSG_PEEK, deadline);
}

ssize_t TcpConnection::Receive(char* data, size_t size, Clock::time_point deadline) {
  return Read(data, size, 0, deadline);
}

ssize_t TcpConnection::ReceiveInto(int file, size_t size, Clock::time_point deadline) {
  if (m_fd < 0) return RECEIVE_FAILED;
  if (!m_strUnread.empty()) {
    const size_t n = std::min(size, m_strUnread.size());
    if (!WriteAllBytes(file, std::string_view(m_strUnread).substr(0, n))) return WRITE_FAILED;
    m_strUnread.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  if (m_pTls) {
    // What TLS brings must be decrypted here: no splice, one record at most at a time.
    char block[TLS_BLOCK_SIZE];
    const ssize_t n = m_pTls->Receive(block, std::min(size, sizeof block), 0, deadline);
    if (n <= 0) return n < 0 ? RECEIVE_FAILED : 0;
    return WriteAllBytes(file, std::string_view(block, static_cast<size_t>(n))) ? n : WRITE_FAILED;
  }
  if (!m_pipe.Open()) return WRITE_FAILED;
  if (!AwaitBytes(deadline)) return RECEIVE_FAILED;
  const ssize_t arrived = Splice(m_fd, m_pipe.WriteEnd(), size);
  if (arrived <= 0) return arrived < 0 ? RECEIVE_FAILED : 0;
  for (ssize_t left = arrived; left > 0;) {
    const ssize_t written = Drain(m_pipe.ReadEnd(), file, static_cast<size_t>(left));
    if (written <= 0) {
      // What the file did not take must not reach the next picture.
      m_pipe.Close();
      return WRITE_FAILED;
    }
    left -= written;
  }
  return arrived;
}

void TcpConnection::Close() {
  m_strUnread.clear();
  m_pTls.reset();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}
