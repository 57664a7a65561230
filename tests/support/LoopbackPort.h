#pragma once
// TCP sockets of the tests on a loopback address, each at a free port the
// system picks.
#include <cstdint>
#include <string>

struct LoopbackSocket {
  int fd;
  uint16_t port;
};

// A socket bound on address (IPv4 or IPv6, without brackets) at a free port,
// listening with the given backlog, or only bound when backlog is 0. Throws
// std::runtime_error, with nothing left open, when the socket cannot be made,
// bound or listened on (as on a machine without that address).
LoopbackSocket BindLoopback(int backlog, const std::string& address = "127.0.0.1");

// A port bound on 127.0.0.1 but not listening while this lives: connections
// to it are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t port() const { return m_socket.port; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

 private:
  LoopbackSocket m_socket;
};
