#pragma once
// The byte stream of a picture download: a TCP connection to the server with
// the worker's 5-second receive time-out, and TLS on top of it for a secure
// address, which a worker may keep for its next picture from that server.
// The worker reads and writes only through it.
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A kernel pipe through which a body goes from the socket to its file without
// being copied through the worker. One per worker, kept from one download to
// the next; empty between blocks.
class SplicePipe {
 public:
  SplicePipe() = default;
  ~SplicePipe() { Close(); }
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;

  // Opens the pipe when it is not open; false when it cannot be.
  bool Open();
  // Drops the pipe with whatever it holds (after a failure midway); the next
  // block opens a new one.
  void Close();
  int ReadEnd() const { return m_fd[0]; }
  int WriteEnd() const { return m_fd[1]; }

 private:
  int m_fd[2] = {-1, -1};
};

class TlsStream;

class TcpConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Results of ReceiveInto besides a byte count.
  static constexpr ssize_t RECEIVE_FAILED = -1;
  static constexpr ssize_t WRITE_FAILED = -2;

  // Bodies pass through the worker's pipe.
  explicit TcpConnection(SplicePipe& pipe);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to an address (IPv4 or IPv6, its port in it) within limit, or the
  // system's own time-out when that comes first, looking at the cancel flag
  // meanwhile. DL_OK, DL_NO_SOCKET, DL_NETWORK_ERROR or DL_CUT; ConnectError()
  // tells why a connection did not come about.
  int Connect(const sockaddr* address, socklen_t length, const std::atomic<uint8_t>& cancel,
              std::chrono::milliseconds limit = std::chrono::milliseconds::max());
  // Connects to the first of the addresses, in their order, that takes the
  // connection: each but the last within eachButLast, the last within the
  // system's own time-out. The result of the last attempt; ConnectError()
  // tells why it failed.
  int ConnectAny(const std::vector<sockaddr_storage>& addresses, const std::atomic<uint8_t>& cancel,
                 std::chrono::milliseconds eachButLast);
  // The system's error number of the last Connect that failed (refused,
  // unreachable, ETIMEDOUT when its limit ran out); 0 after one that
  // succeeded or was cut.
  int ConnectError() const { return m_nConnectError; }
  // From here on the bytes go through TLS with the server named host, with
  // the same time-out; the cancel flag also ends a wait. DL_OK, or
  // DL_NETWORK_ERROR or DL_CUT with the connection closed.
  int StartTls(const char* host, const std::atomic<uint8_t>& cancel);
  // Sends every byte; on failure closes the connection and returns false.
  bool SendAll(std::string_view bytes);
  // The flag that cuts the waits of a kept TLS stream's next task.
  void SetCancel(const std::atomic<uint8_t>& cancel);
  bool IsSecure() const { return m_pTls != nullptr; }
  // For a kept connection before a request: false when the server closed it
  // (or sent something unasked) while it was idle.
  bool StillOpen();
  // Whether the last failed receive was a wait that ran out: the 5-second
  // time-out or the receive's deadline.
  bool TimedOut() const;
  // The receives below wait for bytes at most the 5-second time-out each
  // time the link brings something, and never past their deadline: the one
  // moment the caller gives a receive, which nothing arriving below TLS
  // moves.
  // Up to size bytes that have arrived, left in the stream to be received.
  ssize_t Peek(char* data, size_t size, Clock::time_point deadline);
  // Up to size bytes; 0 when the server has closed, below 0 on a failure or
  // when nothing came in time.
  ssize_t Receive(char* data, size_t size, Clock::time_point deadline);
  // Receives up to size bytes straight into the file: the count written, 0
  // when the server has closed, RECEIVE_FAILED on a failure or when nothing
  // came in time, WRITE_FAILED when the file did not take them all.
  ssize_t ReceiveInto(int file, size_t size, Clock::time_point deadline);
  // Gives bytes taken from the stream ahead of their turn back to it: the
  // next receives hand them out first, before any given back earlier.
  void Unread(const char* data, size_t size) { m_strUnread.insert(0, data, size); }
  void Close();

 private:
  ssize_t Read(char* data, size_t size, int flags, Clock::time_point deadline);
  // Waits until a plain socket has bytes or its end to give: false when the
  // time-out or deadline came first, or the wait failed.
  bool AwaitBytes(Clock::time_point deadline);

  int m_fd = -1;
  int m_nConnectError = 0;
  std::string m_strUnread;   // see Unread; its room is kept from one picture to the next
  uint16_t m_nPort = 0;  // of the server connected to, which TLS keeps its session by
  bool m_bTimedOut = false;  // of a plain socket's last receive
  std::unique_ptr<TlsStream> m_pTls;
  SplicePipe& m_pipe;
};
