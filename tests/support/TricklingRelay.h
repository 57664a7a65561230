#pragma once
// Stands between one client and a server on 127.0.0.1, below any TLS: passes
// the client's bytes on at once and the server's one at a time, gapMs apart,
// so that every wait of the client is short while the whole exchange is long.
// Made quiet, it passes the server's bytes at once too until Trickle() is
// called: a TLS handshake goes through whole and the records after it come a
// byte at a time.
#include <atomic>
#include <cstdint>
#include <thread>

class TricklingRelay {
 public:
  enum class From { Start, TrickleCall };
  TricklingRelay(uint16_t serverPort, int gapMs, From from = From::Start);
  ~TricklingRelay();
  TricklingRelay(const TricklingRelay&) = delete;
  TricklingRelay& operator=(const TricklingRelay&) = delete;

  uint16_t port() const { return m_port; }
  // From now on the server's bytes go one at a time.
  void Trickle() { m_bTrickling = true; }

 private:
  void Run();

  uint16_t m_serverPort;
  int m_gapMs;
  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_bTrickling;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};
