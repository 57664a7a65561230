#include "net/TcpConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "core/Messages.h"
#include "net/TlsStream.h"

namespace {

constexpr int RECEIVE_TIMEOUT_SECONDS = 5;
// How often a connection that is still opening looks at the cancel flag: a
// host that does not answer must not keep Pause or the program's exit waiting
// for minutes.
constexpr int CONNECT_CANCEL_POLL_MS = 250;

}  // namespace

TcpConnection::TcpConnection() = default;

TcpConnection::~TcpConnection() { Close(); }

int TcpConnection::Connect(uint32_t address, uint16_t port, const std::atomic<uint8_t>& cancel) {
  Close();
  m_nPort = port;
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) return DL_NO_SOCKET;

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  int result = DL_OK;
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    result = DL_NETWORK_ERROR;
    if (errno == EINPROGRESS) {
      for (;;) {
        pollfd pfd{m_fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, CONNECT_CANCEL_POLL_MS);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
          int error = 0;
          socklen_t length = sizeof error;
          if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) result = DL_OK;
          break;
        }
        if (cancel != 0) {
          result = DL_CUT;
          break;
        }
      }
    }
  }
  if (result != DL_OK) {
    Close();
    return result;
  }
  // Blocking from here on, with the receive time-out.
  fcntl(m_fd, F_SETFL, 0);
  timeval timeout{};
  timeout.tv_sec = RECEIVE_TIMEOUT_SECONDS;
  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return DL_OK;
}

int TcpConnection::StartTls(const char* host, const std::atomic<uint8_t>& cancel) {
  if (m_fd < 0) return DL_NETWORK_ERROR;
  // TLS waits with poll, so that the cancel flag is seen while it waits.
  fcntl(m_fd, F_SETFL, O_NONBLOCK);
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

ssize_t TcpConnection::Read(char* data, size_t size, int flags) {
  if (m_fd < 0) return -1;
  if (m_pTls) return m_pTls->Receive(data, size, flags);
  ssize_t n;
  do {
    n = recv(m_fd, data, size, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t TcpConnection::Peek(char* data, size_t size) { return Read(data, size, MSG_PEEK); }

ssize_t TcpConnection::Receive(char* data, size_t size) { return Read(data, size, 0); }

void TcpConnection::Close() {
  m_pTls.reset();
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}
