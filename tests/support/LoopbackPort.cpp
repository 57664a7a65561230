/*
 * Creates loopback sockets at a port the system picks, by binding to port 0 and reading the chosen
 * port back. RefusingPort keeps such a socket bound without listening, for as long as it lives.
 */
#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackSocket BindLoopback(int backlog, const std::string& address) {
  sockaddr_storage storage{};
  socklen_t length;
  // Any colon means IPv6, so the address must have no brackets.
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, address.c_str(), &addr->sin6_addr) != 1) throw std::runtime_error("address " + address);
    length = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &addr->sin_addr) != 1) throw std::runtime_error("address " + address);
    length = sizeof *addr;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  // SO_REUSEADDR is set only on listening sockets.
  if (backlog > 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // IPV6_V6ONLY keeps the IPv6 socket from also covering IPv4.
  if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  // The zero-filled storage binds port 0. getsockname then writes the chosen port back into it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || (backlog > 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    // The socket is closed before throwing, so a failure leaves nothing open.
    close(fd);
    throw std::runtime_error("bind or listen on " + address);
  }
  return {fd, ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port)};
}

// A backlog of 0 means bound but never listening, so connections are refused.
RefusingPort::RefusingPort() : m_socket(BindLoopback(0)) {}

RefusingPort::~RefusingPort() { close(m_socket.fd); }

std::string RefusingPort::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_socket.port) + path;
}
