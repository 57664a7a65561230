#pragma once
// The byte stream of one picture download: a TCP connection to the server
// with the worker's 5-second receive time-out, and TLS on top of it for a
// secure address. The worker reads and writes only through it.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

class TlsStream;

class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to an IPv4 address (network order) and port with the system's own
  // time-out, looking at the cancel flag meanwhile. DL_OK, DL_NO_SOCKET,
  // DL_NETWORK_ERROR or DL_CUT.
  int Connect(uint32_t address, uint16_t port, const std::atomic<uint8_t>& cancel);
  // From here on the bytes go through TLS with the server named host, with
  // the same time-out; the cancel flag also ends a wait. DL_OK, or
  // DL_NETWORK_ERROR or DL_CUT with the connection closed.
  int StartTls(const char* host, const std::atomic<uint8_t>& cancel);
  // Sends every byte; on failure closes the connection and returns false.
  bool SendAll(std::string_view bytes);
  // Up to size bytes that have arrived, left in the stream to be received.
  ssize_t Peek(char* data, size_t size);
  // Up to size bytes; 0 when the server has closed, below 0 on a failure or
  // when nothing came within the time-out.
  ssize_t Receive(char* data, size_t size);
  void Close();

 private:
  ssize_t Read(char* data, size_t size, int flags);

  int m_fd = -1;
  uint16_t m_nPort = 0;  // of the server connected to, which TLS keeps its session by
  std::unique_ptr<TlsStream> m_pTls;
};
