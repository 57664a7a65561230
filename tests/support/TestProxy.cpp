/*
 * Runs a ScriptedServer whose script handles each connection in one of four ways: refuse it,
 * demand credentials, tunnel a CONNECT, or rewrite an absolute-form request into origin form and
 * relay it together with the answer. The helpers resolve and connect to the target, send fully,
 * copy bytes both ways, split an authority into host and port, and read one header field.
 */
#include "support/TestProxy.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// A tunnel or forwarded answer nobody speaks on for this long is over: the
// server's shutdown must not wait on an idle connection.
constexpr int IDLE_LIMIT_MS = 10000;

int ConnectTo(const std::string& host, const std::string& port) {
  std::string name = host;
  // "[::1]" becomes "::1", because getaddrinfo takes the address without brackets.
  if (name.size() >= 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), port.c_str(), &hints, &list) != 0) return -1;
  int fd = -1;
  // Each resolved address is tried in turn until one connects; the result is -1 when none does.
  for (addrinfo* p = list; p && fd < 0; p = p->ai_next) {
    fd = socket(p->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

bool SendAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies bytes both ways until one side closes or both stay quiet too long.
void Relay(int a, int b) {
  char block[16384];
  for (;;) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Zero from poll means both sides stayed silent for IDLE_LIMIT_MS, and a negative value means
    // an error; either one ends the relay.
    if (poll(fds, 2, IDLE_LIMIT_MS) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR lead to a recv that returns 0 or fails, which ends the relay.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = recv(fds[i].fd, block, sizeof block, 0);
      if (n <= 0 || !SendAllTo(fds[1 - i].fd, block, static_cast<size_t>(n))) return;
    }
  }
}

// "host:port" split at its last colon; port 80 when there is none.
void SplitAuthority(const std::string& authority, std::string& host, std::string& port) {
  // "localhost:8443" gives "localhost" and "8443", and "[::1]:8443" gives "[::1]" and "8443".
  // "[::1]" alone ends in ']' and gets port 80. The brackets stay for ConnectTo to strip.
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.back() == ']') {
    host = authority;
    port = "80";
  } else {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
}

std::string FieldValue(const std::string& head, const std::string& name) {
  // The leading "\r\n" skips the request line, and the name, its case and the single space must
  // match exactly. The value starts after the CRLF, the name, the colon and the space, at at + 4 +
  // name.size().
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t start = at + 4 + name.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

TestProxy::TestProxy(Answer answer, std::string requiredAuthorization)
    : m_server([answer, required = std::move(requiredAuthorization)](ScriptedConnection& conn,
                                                                      const std::string& head) {
        // A refusal is given before any credentials are checked.
        if (answer == Answer::Refuse) {
          conn.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        if (!required.empty() && FieldValue(head, "Proxy-Authorization") != required) {
          conn.Send("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        const size_t methodEnd = head.find(' ');
        const size_t targetEnd = head.find(' ', methodEnd + 1);
        // A head without a method and a target is dropped with no answer.
        if (methodEnd == std::string::npos || targetEnd == std::string::npos) return;
        const std::string method = head.substr(0, methodEnd);
        const std::string target = head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
        std::string host;
        std::string port;
        if (method == "CONNECT") {
          SplitAuthority(target, host, port);
          const int server = ConnectTo(host, port);
          if (server < 0) {
            conn.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
          }
          conn.Send("HTTP/1.1 200 Connection established\r\n\r\n");
          // The proxy's server has no TLS context, so its raw socket carries the tunnel's bytes.
          Relay(conn.fd(), server);
          close(server);
          return;
        }
        // "http://host[:port]/path": on to the server in origin form, without
        // the proxy's own field.
        if (target.compare(0, 7, "http://") != 0) {
          conn.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
          return;
        }
        // With no '/' after the authority, the path becomes "/".
        const size_t pathStart = target.find('/', 7);
        SplitAuthority(target.substr(7, pathStart - 7), host, port);
        std::string forwarded = method + " " + (pathStart == std::string::npos ? "/" : target.substr(pathStart)) +
                                head.substr(targetEnd);
        const std::string authorization = FieldValue(forwarded, "Proxy-Authorization");
        if (!authorization.empty()) {
          const std::string line = "Proxy-Authorization: " + authorization + "\r\n";
          // The line is rebuilt from the value that FieldValue found, so it matches the field
          // exactly as it stands in forwarded.
          forwarded.erase(forwarded.find(line), line.size());
        }
        const int server = ConnectTo(host, port);
        if (server < 0) {
          conn.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
          return;
        }
        // Relay carries the server's answer back, along with any further bytes from the client.
        if (SendAllTo(server, forwarded.data(), forwarded.size())) Relay(conn.fd(), server);
        close(server);
      }) {}

// The server is built with the default address, so the address is always 127.0.0.1.
std::string TestProxy::Address() const { return "http://127.0.0.1:" + std::to_string(m_server.port()); }

std::vector<std::string> TestProxy::RequestLines() const {
  std::vector<std::string> lines;
  // Each entry runs up to the first CRLF; a head whose lines end in bare LF is kept whole.
  for (const std::string& head : m_server.Requests()) lines.push_back(head.substr(0, head.find("\r\n")));
  return lines;
}
