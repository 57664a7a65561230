#pragma once
// A scripted HTTP server on 127.0.0.1 for the tests: each accepted connection
// runs the script on its own thread, which reads the request and answers with
// whatever bytes, delays and early closes the test wants. Given a TLS server
// context it speaks https: the script then runs after the handshake, on the
// decrypted stream, and only connections whose handshake succeeded run it.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class ScriptedConnection {
 public:
  explicit ScriptedConnection(int fd) : m_fd(fd) {}
  ~ScriptedConnection() { Close(); }
  ScriptedConnection(const ScriptedConnection&) = delete;
  ScriptedConnection& operator=(const ScriptedConnection&) = delete;
  // The server side of a TLS handshake; false when the client gave up on it.
  bool AcceptTls(SSL_CTX* context);
  // Reads up to and including the empty line that ends a request head ("" on close).
  std::string ReadRequestHead();
  // Sends all bytes; false when the peer has gone.
  bool Send(std::string_view bytes);
  void SleepMs(int ms);
  // Closes the connection now (the script may end without closing: it is
  // closed for it); over TLS with its closing alert first.
  void Close();
  // Whether the TLS client resumed an earlier session instead of a full handshake.
  bool SessionReused() const;
  // The socket: with TLS only for waiting on, never for bytes.
  int fd() const { return m_fd; }

 private:
  ssize_t Receive(char* data, size_t size);
  int m_fd;
  SSL* m_pTls = nullptr;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedConnection&, const std::string& requestHead)>;

  explicit ScriptedServer(Script script);
  // An https server; takes the context (see TlsCertificates.h).
  ScriptedServer(Script script, SSL_CTX* tls);
  // A server on another loopback address ("127.0.0.2", "::1"); tls may be null.
  ScriptedServer(Script script, SSL_CTX* tls, const std::string& address);
  // Whether this machine lets a server listen on that loopback address (a
  // machine without IPv6 has no "::1").
  static bool CanListenOn(const std::string& address);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return m_port; }
  // "http://127.0.0.1:PORT" + path, or "https://...", with the server's
  // address ("[::1]" for an IPv6 one).
  std::string Url(std::string_view path) const;
  // Request heads received so far, in order of arrival.
  std::vector<std::string> Requests() const;

  // A script that answers every request with the same bytes and closes.
  static Script Reply(std::string response);
  // A script that answers by the request's path; other paths get otherwise.
  static Script Routes(std::map<std::string, std::string> routes, std::string otherwise);

 private:
  void AcceptLoop();

  Script m_script;
  std::string m_strHost = "127.0.0.1";  // as it stands in an address
  SSL_CTX* m_pTls = nullptr;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_connections;
};

// The path (with its query) of a request head: what stands between "GET " and the next space.
std::string RequestPath(const std::string& requestHead);

// "HTTP/1.1 <status>\r\nContent-Length: n\r\n<extra>\r\n" + body, for the common case.
std::string HttpResponse(std::string_view status, std::string_view body, std::string_view extraHeaders = {});
