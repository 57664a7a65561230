#include "platform/HandoffChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/HandoffKind.h"
#include "platform/RuntimeDir.h"

namespace {

constexpr char kMagic[4] = {'C', 'R', 'V', 'H'};
// The program's answer: it would take the request.
constexpr char kWillTake = 'A';
// The sender's confirmation: it is still waiting, so the program is to act.
constexpr char kConfirm = 'G';
// A peer has this long after it is accepted to send its whole request.
constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);
// A sender waits this long for the answer; the program waits as long for the
// confirmation, which a sender still waiting sends at once.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(5000);
// Peers served side by side; more wait to be accepted until one is done.
constexpr size_t kMaxPeers = 32;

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
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  bool taken = false;
  const auto bytes = EncodeHandoffRequest(request);
  char answer = 0;
  // Only a program of our own user is told anything; past our wait we confirm
  // nothing, since the caller will then act for itself.
  if (IsPeerAccepted(PeerUid(fd), getuid()) &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
      WaitReadable(fd, deadline) && recv(fd, &answer, 1, 0) == 1 && answer == kWillTake &&
      std::chrono::steady_clock::now() < deadline)
    taken = send(fd, &kConfirm, 1, MSG_NOSIGNAL) == 1;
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
    case HandoffRequest::kGrab:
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

namespace {

bool SendFileRequest(HandoffRequest::Op op, int kind, int number) {
  if (!IsValidHandoff(kind, number)) return false;
  HandoffRequest request;
  request.op = op;
  request.kind = kind;
  request.number = number;
  return SendRequest(request);
}

}  // namespace

bool NotifyMainProgram(int kind, int number) { return SendFileRequest(HandoffRequest::kHandoff, kind, number); }

bool AskMainProgramToGrab(int kind, int number) { return SendFileRequest(HandoffRequest::kGrab, kind, number); }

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

struct CHandoffChannel::Peer {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;
  // One byte more than a request: a longer message is no request.
  char buffer[HANDOFF_REQUEST_SIZE + 1] = {};
  size_t size = 0;
  // Set once the answer is sent: the confirmation is awaited.
  std::optional<HandoffRequest> request;
};

void CHandoffChannel::Run() {
  std::vector<Peer> peers;
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign({{m_fdWake[0], POLLIN, 0}, {peers.size() < kMaxPeers ? m_fdListen : -1, POLLIN, 0}});
    auto next = std::chrono::steady_clock::time_point::max();
    for (const Peer& peer : peers) {
      watched.push_back({peer.fd, POLLIN, 0});
      next = std::min(next, peer.deadline);
    }
    int timeout = -1;
    if (!peers.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    // Closing: a confirmation already sent is still acted on (its sender counts on it), nothing more.
    const bool closing = ready > 0 && watched[0].revents;
    if (closing) {
      watched[1].fd = -1;
      ready = poll(watched.data(), watched.size(), 0);
    }

    // What a peer sent counts even at its deadline; only then is it given up.
    const auto now = std::chrono::steady_clock::now();
    size_t kept = 0;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      const bool open = (ready <= 0 || !watched[i + 2].revents || Serve(peer)) && now < peer.deadline;
      if (!open)
        close(peer.fd);
      else
        peers[kept++] = peer;
    }
    peers.resize(kept);
    if (closing) break;

    if (ready > 0 && (watched[1].revents & POLLIN)) {
      const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 && IsPeerAccepted(PeerUid(fd), getuid())) {
        Peer peer;
        peer.fd = fd;
        peer.deadline = now + kRequestTimeout;
        peers.push_back(peer);
      } else if (fd >= 0) {
        close(fd);
      }
    }
  }
  for (const Peer& peer : peers) close(peer.fd);
}

bool CHandoffChannel::Serve(Peer& peer) {
  const auto waitMore = [] { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; };
  if (peer.request) {
    char confirm = 0;
    const ssize_t n = recv(peer.fd, &confirm, 1, 0);
    if (n < 0) return waitMore();
    if (n == 1 && confirm == kConfirm) m_receiver(*peer.request);
    return false;
  }
  const ssize_t n = recv(peer.fd, peer.buffer + peer.size, sizeof(peer.buffer) - peer.size, 0);
  if (n < 0) return waitMore();
  if (n == 0) return false;
  peer.size += static_cast<size_t>(n);
  if (peer.size < HANDOFF_REQUEST_SIZE) return true;
  peer.request = DecodeHandoffRequest(peer.buffer, peer.size);
  if (!peer.request || send(peer.fd, &kWillTake, 1, MSG_NOSIGNAL) != 1) return false;
  peer.deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  return true;
}
