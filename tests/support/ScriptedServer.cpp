/*
 * Each accepted socket gets its own thread. That thread wraps the socket in a ScriptedConnection,
 * completes the TLS handshake when the server has a context, reads and records the request head,
 * runs the script and closes. Connection reads and writes go through the SSL object once AcceptTls
 * has made one, and through the socket otherwise. The mutex guards the recorded heads and the list
 * of connection threads; the destructor stops accepting before it joins them, then frees the TLS
 * context it was given.
 */
#include "ScriptedServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "LoopbackPort.h"
#include "net/TlsStream.h"

bool ScriptedConnection::AcceptTls(SSL_CTX* context) {
  m_pTls = SSL_new(context);
  BIO* bio = m_pTls ? NewSocketBio(m_fd) : nullptr;
  if (!bio) return false;
  // The same BIO serves both directions; SSL_set_bio hands it to m_pTls, and it is freed along
  // with m_pTls in Close.
  SSL_set_bio(m_pTls, bio, bio);
  const bool accepted = SSL_accept(m_pTls) == 1;
  // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind for later
  // calls to misread.
  ERR_clear_error();
  return accepted;
}

bool ScriptedConnection::SessionReused() const { return m_pTls && SSL_session_reused(m_pTls) == 1; }

ssize_t ScriptedConnection::Receive(char* data, size_t size) {
  if (!m_pTls) return recv(m_fd, data, size, 0);
  size_t got = 0;
  // Any read failure, a clean TLS close included, comes back as -1.
  return SSL_read_ex(m_pTls, data, size, &got) == 1 ? static_cast<ssize_t>(got) : -1;
}

std::string ScriptedConnection::ReadRequestHead() {
  std::string head;
  char c;
  // Reads one byte at a time so nothing after the head is consumed and a request body stays for
  // the script to read. The head stops at 65536 bytes, and bare LF line endings are accepted too.
  while (head.size() < 65536) {
    const ssize_t n = Receive(&c, 1);
    if (n <= 0) return head;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
    if (head.size() >= 2 && head.compare(head.size() - 2, 2, "\n\n") == 0) break;
  }
  return head;
}

bool ScriptedConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t sent = 0;
    if (m_pTls) {
      // SSL_write_ex and send may write only part of the bytes; the loop sends the rest.
      if (SSL_write_ex(m_pTls, bytes.data(), bytes.size(), &sent) != 1) return false;
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
      const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent = static_cast<size_t>(n);
    }
    bytes.remove_prefix(sent);
  }
  return true;
}

void ScriptedConnection::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ScriptedConnection::Close() {
  if (m_pTls) {
    // The closing alert is sent only after a finished handshake.
    if (SSL_is_init_finished(m_pTls)) SSL_shutdown(m_pTls);
    SSL_free(m_pTls);
    m_pTls = nullptr;
    ERR_clear_error();
  }
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

ScriptedServer::ScriptedServer(Script script) : ScriptedServer(std::move(script), nullptr) {}

ScriptedServer::ScriptedServer(Script script, SSL_CTX* tls) : ScriptedServer(std::move(script), tls, "127.0.0.1") {}

ScriptedServer::ScriptedServer(Script script, SSL_CTX* tls, const std::string& address)
    : m_script(std::move(script)), m_pTls(tls) {
  const LoopbackSocket listening = BindLoopback(64, address);
  m_listenFd = listening.fd;
  m_port = listening.port;
  // An IPv6 address gets brackets, so "::1" becomes "[::1]" and Url can append ":port".
  m_strHost = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  // The thread starts last, once every field that AcceptLoop reads is set.
  m_acceptThread = std::thread(&ScriptedServer::AcceptLoop, this);
}

bool ScriptedServer::CanListenOn(const std::string& address) {
  try {
    // A failed bind shows up as std::runtime_error; a successful one is closed at once.
    close(BindLoopback(1, address).fd);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

ScriptedServer::~ScriptedServer() {
  m_stopping = true;
  // m_stopping is set before the shutdown, so the loop exits at its next check, within one 100 ms
  // poll.
  shutdown(m_listenFd, SHUT_RDWR);
  m_acceptThread.join();
  close(m_listenFd);
  // The accept thread is joined before the swap, so no thread can be added afterwards. The joins
  // happen outside the lock because connection threads take m_mutex to record their heads.
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections.swap(m_connections);
  }
  for (auto& t : connections) t.join();
  // The context is freed only after every connection thread is done with it.
  SSL_CTX_free(m_pTls);
}

void ScriptedServer::AcceptLoop() {
  while (!m_stopping) {
    pollfd pfd{m_listenFd, POLLIN, 0};
    // The 100 ms timeout bounds how long a change to m_stopping can go unseen.
    if (poll(&pfd, 1, 100) <= 0) continue;
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.emplace_back([this, fd] {
      ScriptedConnection conn(fd);
      // After a failed handshake the destructor closes the socket and no head is recorded.
      if (m_pTls && !conn.AcceptTls(m_pTls)) return;
      const std::string head = conn.ReadRequestHead();
      {
        std::lock_guard<std::mutex> inner(m_mutex);
        m_requests.push_back(head);
      }
      m_script(conn, head);
      conn.Close();
    });
  }
}

std::string ScriptedServer::Url(std::string_view path) const {
  return (m_pTls ? "https://" : "http://") + m_strHost + ":" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

ScriptedServer::Script ScriptedServer::Reply(std::string response) {
  // The result of Send is dropped; the connection is closed after the script either way.
  return [response = std::move(response)](ScriptedConnection& conn, const std::string&) { conn.Send(response); };
}

ScriptedServer::Script ScriptedServer::Routes(std::map<std::string, std::string> routes, std::string otherwise) {
  return [routes = std::move(routes), otherwise = std::move(otherwise)](ScriptedConnection& conn,
                                                                          const std::string& head) {
    const auto it = routes.find(RequestPath(head));
    conn.Send(it != routes.end() ? it->second : otherwise);
  };
}

std::string RequestPath(const std::string& requestHead) {
  const size_t start = requestHead.find(' ');
  if (start == std::string::npos) return {};
  // "GET /a?b HTTP/1.1\r\n..." gives "/a?b". With no second space the rest of the head is
  // returned, and with no space at all the result is "".
  return requestHead.substr(start + 1, requestHead.find(' ', start + 1) - start - 1);
}

std::string HttpResponse(std::string_view status, std::string_view body, std::string_view extraHeaders) {
  std::string r = "HTTP/1.1 ";
  r += status;
  // Status "200 OK" and body "hi" give "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"; each
  // extra header must end in "\r\n".
  r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  r += extraHeaders;
  r += "\r\n";
  r += body;
  return r;
}
