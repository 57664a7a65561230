#include "TricklingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "LoopbackPort.h"

TricklingRelay::TricklingRelay(uint16_t serverPort, int gapMs, From from)
    : m_serverPort(serverPort), m_gapMs(gapMs), m_bTrickling(from == From::Start) {
  const LoopbackSocket listening = BindLoopback(1);
  m_listenFd = listening.fd;
  m_port = listening.port;
  m_thread = std::thread([this] { Run(); });
}

TricklingRelay::~TricklingRelay() {
  m_stopping = true;
  m_thread.join();
  close(m_listenFd);
}

void TricklingRelay::Run() {
  int client = -1;
  // The 100 ms poll lets the thread notice m_stopping even when no client ever connects.
  while (!m_stopping && client < 0) {
    pollfd pfd{m_listenFd, POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (client < 0) return;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(m_serverPort);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    while (!m_stopping) {
      pollfd pfd[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(pfd, 2, 100) <= 0) continue;
      char buffer[4096];
      if (pfd[0].revents != 0) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        // An end of stream, a failed read or a short send ends the relay. MSG_NOSIGNAL keeps a
        // closed peer from raising SIGPIPE in the test program.
        if (n <= 0 || send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if (pfd[1].revents != 0) {
        const size_t size = m_bTrickling ? 1 : sizeof buffer;
        const ssize_t n = recv(server, buffer, size, 0);
        if (n <= 0 || send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        if (m_bTrickling) std::this_thread::sleep_for(std::chrono::milliseconds(m_gapMs));
      }
    }
  }
  if (server >= 0) close(server);
  close(client);
}
