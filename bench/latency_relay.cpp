// A loopback relay that adds latency: every connection accepted on
// 127.0.0.1 is joined to a target port on 127.0.0.1, and the bytes of each
// direction arrive half the given round trip after they were sent. A new
// connection's first bytes also wait one round trip more, as the TCP
// handshake of a real link makes them wait. Ends of stream are passed on with
// the same delay. For the benchmark only: one thread, epoll, no limits.
//
//   latency_relay TARGET_PORT ROUND_TRIP_MS
//
// Prints the port it listens on (one line) once it accepts connections, and
// runs until it is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on their way, or the end of the stream (empty bytes).
struct Piece {
  Clock::time_point due;
  std::string bytes;
};

struct Pair;

// One direction of a pair: what was read from `from` and waits to be written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Piece> pending;
  size_t sentOfFront = 0;
  bool readEnded = false;   // from has ended its stream
  bool writeEnded = false;  // the end has been passed on to `to`
};

struct Pair {
  Direction up;    // client to target
  Direction down;  // target to client
  Clock::time_point opened;
};

int g_epoll = -1;
Clock::duration g_oneWay{};
Clock::duration g_roundTrip{};
std::unordered_map<int, Pair*> g_pairOf;
std::vector<std::unique_ptr<Pair>> g_pairs;

void Watch(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (epoll_ctl(g_epoll, EPOLL_CTL_MOD, fd, &ev) != 0) epoll_ctl(g_epoll, EPOLL_CTL_ADD, fd, &ev);
}

void Close(Pair* pair) {
  for (int fd : {pair->up.from, pair->down.from}) {
    epoll_ctl(g_epoll, EPOLL_CTL_DEL, fd, nullptr);
    g_pairOf.erase(fd);
    close(fd);
  }
  for (auto it = g_pairs.begin(); it != g_pairs.end(); ++it) {
    if (it->get() == pair) {
      g_pairs.erase(it);
      break;
    }
  }
}

// The events a socket waits for: reading while its stream goes on, writing
// while bytes that are due wait for room.
void Rewatch(Pair* pair) {
  const Clock::time_point now = Clock::now();
  for (Direction* d : {&pair->up, &pair->down}) {
    const Direction& other = d == &pair->up ? pair->down : pair->up;
    uint32_t events = 0;
    if (!d->readEnded) events |= EPOLLIN;
    if (!other.pending.empty() && other.pending.front().due <= now) events |= EPOLLOUT;
    Watch(d->from, events);
  }
}

void Read(Pair* pair, Direction& d) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Clock::time_point due = Clock::now() + g_oneWay;
    // The client's first bytes could only leave once the handshake was done.
    if (&d == &pair->up) due = std::max(due, pair->opened + g_roundTrip + g_oneWay);
    // Never before what was read earlier.
    if (!d.pending.empty()) due = std::max(due, d.pending.back().due);
    // A reset ends the stream as a close does.
    d.pending.push_back({due, std::string(buffer, static_cast<size_t>(n > 0 ? n : 0))});
    if (n <= 0) {
      d.readEnded = true;
      return;
    }
  }
}

// Writes what is due; false when the pair is done or broken.
bool Flush(Direction& d) {
  const Clock::time_point now = Clock::now();
  while (!d.pending.empty() && d.pending.front().due <= now) {
    Piece& piece = d.pending.front();
    if (piece.bytes.empty()) {
      shutdown(d.to, SHUT_WR);
      d.writeEnded = true;
      d.pending.pop_front();
      continue;
    }
    const ssize_t n = send(d.to, piece.bytes.data() + d.sentOfFront, piece.bytes.size() - d.sentOfFront,
                           MSG_NOSIGNAL);
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0) return false;
    d.sentOfFront += static_cast<size_t>(n);
    if (d.sentOfFront < piece.bytes.size()) return true;
    d.sentOfFront = 0;
    d.pending.pop_front();
  }
  return true;
}

int ListenLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1024) != 0) return -1;
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  return fd;
}

int ConnectTarget(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Accept(int listener, uint16_t target) {
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ConnectTarget(target);
    if (server < 0) {
      close(client);
      continue;
    }
    fcntl(server, F_SETFL, O_NONBLOCK);
    // The relay adds its delay itself: nothing else may hold a small write back.
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto pair = std::make_unique<Pair>();
    pair->up.from = pair->down.to = client;
    pair->down.from = pair->up.to = server;
    pair->opened = Clock::now();
    g_pairOf[client] = g_pairOf[server] = pair.get();
    Watch(client, EPOLLIN);
    Watch(server, EPOLLIN);
    g_pairs.push_back(std::move(pair));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET_PORT ROUND_TRIP_MS\n", argv[0]);
    return 2;
  }
  const auto target = static_cast<uint16_t>(std::atoi(argv[1]));
  g_roundTrip = std::chrono::milliseconds(std::atoi(argv[2]));
  g_oneWay = g_roundTrip / 2;
  g_epoll = epoll_create1(EPOLL_CLOEXEC);
  const int listener = ListenLoopback();
  if (g_epoll < 0 || listener < 0) return 1;
  Watch(listener, EPOLLIN);

  std::vector<epoll_event> events(256);
  for (;;) {
    // Sleep until the next piece is due, or something happens.
    int timeoutMs = -1;
    const Clock::time_point now = Clock::now();
    for (const auto& pair : g_pairs) {
      for (const Direction* d : {&pair->up, &pair->down}) {
        // A piece already due waits for room, which epoll reports.
        if (d->pending.empty() || d->pending.front().due <= now) continue;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d->pending.front().due - now).count();
        const int ms = wait < 0 ? 0 : static_cast<int>(wait);
        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = ms;
      }
    }
    const int n = epoll_wait(g_epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
    if (n < 0 && errno != EINTR) return 1;
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listener) {
        Accept(listener, target);
        continue;
      }
      const auto found = g_pairOf.find(fd);
      if (found == g_pairOf.end()) continue;
      Pair* pair = found->second;
      Direction& d = fd == pair->up.from ? pair->up : pair->down;
      if (!d.readEnded && (events[static_cast<size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) Read(pair, d);
    }
    // Pass on what is due; a pair whose both ends are passed on is done.
    for (size_t i = 0; i < g_pairs.size();) {
      Pair* pair = g_pairs[i].get();
      const bool ok = Flush(pair->up) && Flush(pair->down);
      if (!ok || (pair->up.writeEnded && pair->down.writeEnded)) {
        Close(pair);
        continue;
      }
      Rewatch(pair);
      ++i;
    }
  }
}
