#pragma once
// A scripted HTTP server on 127.0.0.1 for the tests: each accepted connection
// runs the script on its own thread, which reads the request and answers with
// whatever bytes, delays and early closes the test wants.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptedConnection {
 public:
  explicit ScriptedConnection(int fd) : m_fd(fd) {}
  // Reads up to and including the empty line that ends a request head ("" on close).
  std::string ReadRequestHead();
  // Sends all bytes; false when the peer has gone.
  bool Send(std::string_view bytes);
  void SleepMs(int ms);
  // Closes the connection now (the script may end without closing: it is closed for it).
  void Close();
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedConnection&, const std::string& requestHead)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return m_port; }
  std::string Url(std::string_view path) const;  // "http://127.0.0.1:PORT" + path
  // Request heads received so far, in order of arrival.
  std::vector<std::string> Requests() const;

  // A script that answers every request with the same bytes and closes.
  static Script Reply(std::string response);

 private:
  void AcceptLoop();

  Script m_script;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_connections;
};

// "HTTP/1.1 <status>\r\nContent-Length: n\r\n<extra>\r\n" + body, for the common case.
std::string HttpResponse(std::string_view status, std::string_view body, std::string_view extraHeaders = {});
