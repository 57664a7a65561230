// A host's addresses tried in turn: the first that takes the connection
// serves, one that refuses costs nothing, and one that never answers is
// given up after its share of the time.
#include "net/TcpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/Messages.h"
#include "support/ScriptedServer.h"

namespace {

// A socket of the test's own on a loopback address; closed with the test.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

sockaddr_storage Loopback(int family, uint16_t port) {
  sockaddr_storage address{};
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
  }
  return address;
}

uint16_t PortOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A listener that takes connections (the kernel completes them unaccepted).
uint16_t Listening(Socket& s) {
  s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_storage any = Loopback(AF_INET, 0);
  bind(s.fd, reinterpret_cast<const sockaddr*>(&any), sizeof(sockaddr_in));
  listen(s.fd, 16);
  return PortOf(s.fd);
}

// A listener whose queue is full: further connection requests are dropped
// and a connect waits for the system's time-out, as with a host that is down.
uint16_t Silent(Socket& s, std::vector<Socket>& fillers) {
  s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_storage any = Loopback(AF_INET, 0);
  bind(s.fd, reinterpret_cast<const sockaddr*>(&any), sizeof(sockaddr_in));
  listen(s.fd, 0);
  const sockaddr_storage self = Loopback(AF_INET, PortOf(s.fd));
  fillers.resize(4);
  for (Socket& f : fillers) {
    f.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(f.fd, reinterpret_cast<const sockaddr*>(&self), sizeof(sockaddr_in));
  }
  return PortOf(s.fd);
}

// A port nobody listens on.
uint16_t Refusing() { return ScriptedServer(ScriptedServer::Reply("")).port(); }

TEST(TcpConnectionTest, TheFirstAddressThatTakesTheConnectionServes) {
  Socket listening;
  Socket silent;
  std::vector<Socket> fillers;
  const sockaddr_storage open = Loopback(AF_INET, Listening(listening));
  const sockaddr_storage refused = Loopback(AF_INET, Refusing());
  const sockaddr_storage quiet = Loopback(AF_INET, Silent(silent, fillers));
  const bool haveIpv6 = ScriptedServer::CanListenOn("::1");
  const sockaddr_storage refusedV6 = Loopback(AF_INET6, Refusing());

  const struct {
    const char* what;
    std::vector<sockaddr_storage> addresses;
    int result;
    int error;
    bool waits;  // for the silent address's share of the time
  } cases[] = {
      {"one that takes it", {open}, DL_OK, 0, false},
      {"a refusing one, then one that takes it", {refused, open}, DL_OK, 0, false},
      {"a silent one given up after its share, then one that takes it", {quiet, open}, DL_OK, 0, true},
      {"an IPv6 one that refuses, then an IPv4 one", {refusedV6, open}, DL_OK, 0, false},
      {"none takes it", {quiet, refused}, DL_NETWORK_ERROR, ECONNREFUSED, true},
      {"no address at all", {}, DL_NETWORK_ERROR, EADDRNOTAVAIL, false},
  };
  SplicePipe pipe;
  TcpConnection connection(pipe);
  const std::atomic<uint8_t> cancel{0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!haveIpv6 && c.addresses.size() > 0 && c.addresses.front().ss_family == AF_INET6) continue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.ConnectAny(c.addresses, cancel, std::chrono::milliseconds(300)), c.result);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(took >= std::chrono::milliseconds(300), c.waits);
    if (c.result != DL_OK) {
      EXPECT_EQ(connection.ConnectError(), c.error);
    }
    connection.Close();
  }
}

}  // namespace
