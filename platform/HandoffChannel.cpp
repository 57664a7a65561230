#include "platform/HandoffChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/HandoffKind.h"
#include "platform/RuntimeDir.h"

namespace {

constexpr char kMagic[4] = {'C', 'R', 'V', 'H'};
constexpr char kTaken = 'A';
// A peer has this long to send its whole request; the next waits meanwhile.
constexpr int kRequestTimeoutMs = 1000;
// A sender waits this long for the answer (time for one slow peer before it, and more).
constexpr int kAnswerTimeoutMs = 5000;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) return std::nullopt;
  return cred.uid;
}

// Waits until fd can be read or the deadline passes; false on time-out or error.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  if (!MakeAddress(path, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendRequest(const HandoffRequest& request) {
  const int fd = ConnectTo(HandoffChannelPath());
  if (fd < 0) return false;
  bool taken = false;
  const auto bytes = EncodeHandoffRequest(request);
  // Only a program of our own user is told anything.
  if (IsPeerAccepted(PeerUid(fd), getuid()) &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
      shutdown(fd, SHUT_WR) == 0 &&
      WaitReadable(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs))) {
    char answer = 0;
    taken = recv(fd, &answer, 1, 0) == 1 && answer == kTaken;
  }
  close(fd);
  return taken;
}

}  // namespace

std::array<char, HANDOFF_REQUEST_SIZE> EncodeHandoffRequest(const HandoffRequest& request) {
  std::array<char, HANDOFF_REQUEST_SIZE> bytes{};
  std::memcpy(bytes.data(), kMagic, 4);
  std::memcpy(bytes.data() + 4, &request.op, 4);
  std::memcpy(bytes.data() + 8, &request.kind, 4);
  std::memcpy(bytes.data() + 12, &request.number, 4);
  return bytes;
}

std::optional<HandoffRequest> DecodeHandoffRequest(const char* data, size_t size) {
  if (size != HANDOFF_REQUEST_SIZE || std::memcmp(data, kMagic, 4) != 0) return std::nullopt;
  HandoffRequest request;
  std::memcpy(&request.op, data + 4, 4);
  std::memcpy(&request.kind, data + 8, 4);
  std::memcpy(&request.number, data + 12, 4);
  switch (request.op) {
    case HandoffRequest::kHandoff:
      if (!IsValidHandoff(request.kind, request.number)) return std::nullopt;
      return request;
    case HandoffRequest::kRaise:
      if (request.kind != 0 || request.number != 0) return std::nullopt;
      return request;
    default:
      return std::nullopt;
  }
}

bool IsPeerAccepted(const std::optional<uid_t>& peerUid, uid_t ownUid) { return peerUid && *peerUid == ownUid; }

std::string HandoffChannelPath() {
  const std::string dir = PrivateRuntimeFolder("corvidane");
  return dir.empty() ? std::string() : dir + "/channel";
}

bool NotifyMainProgram(int kind, int number) {
  if (!IsValidHandoff(kind, number)) return false;
  HandoffRequest request;
  request.op = HandoffRequest::kHandoff;
  request.kind = kind;
  request.number = number;
  return SendRequest(request);
}

bool AskMainProgramToRaise() { return SendRequest(HandoffRequest{}); }

CHandoffChannel::~CHandoffChannel() { Close(); }

bool CHandoffChannel::Listen(Receiver receiver) {
  Close();
  m_path = HandoffChannelPath();
  sockaddr_un address{};
  if (!MakeAddress(m_path, address)) return false;
  m_fdListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fdListen < 0) return false;
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);
  bool bound = bind(m_fdListen, addr, sizeof(address)) == 0;
  if (!bound && errno == EADDRINUSE) {
    // A socket nobody answers on was left by a program that crashed: it is replaced.
    const int probe = ConnectTo(m_path);
    struct stat st{};
    if (probe >= 0)
      close(probe);
    else if (lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && unlink(m_path.c_str()) == 0)
      bound = bind(m_fdListen, addr, sizeof(address)) == 0;
  }
  struct stat st{};
  if (!bound || listen(m_fdListen, 16) != 0 || lstat(m_path.c_str(), &st) != 0 || pipe2(m_fdWake, O_CLOEXEC) != 0) {
    if (bound) unlink(m_path.c_str());
    Close();
    return false;
  }
  m_dev = st.st_dev;
  m_ino = st.st_ino;
  m_receiver = std::move(receiver);
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CHandoffChannel::Close() {
  if (m_thread.joinable()) {
    const char wake = 0;
    while (write(m_fdWake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  for (int* fd : {&m_fdListen, &m_fdWake[0], &m_fdWake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Only our own socket goes: a later program may have put its own in its place.
  struct stat st{};
  if (m_ino != 0 && lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
    unlink(m_path.c_str());
  m_ino = 0;
  m_dev = 0;
  m_receiver = nullptr;
}

void CHandoffChannel::Run() {
  for (;;) {
    pollfd p[2] = {{m_fdListen, POLLIN, 0}, {m_fdWake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void CHandoffChannel::Serve(int fd) {
  if (!IsPeerAccepted(PeerUid(fd), getuid())) return;
  // One byte more than a request: a longer message is no request.
  char buffer[HANDOFF_REQUEST_SIZE + 1];
  size_t size = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  for (;;) {
    if (!WaitReadable(fd, deadline)) return;
    const ssize_t n = recv(fd, buffer + size, sizeof(buffer) - size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (size == sizeof(buffer)) return;
  }
  const std::optional<HandoffRequest> request = DecodeHandoffRequest(buffer, size);
  if (!request) return;
  m_receiver(*request);
  send(fd, &kTaken, 1, MSG_NOSIGNAL);
}
