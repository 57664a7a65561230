#pragma once
// One of the ten picture download threads: takes a PictureTask by
// WM_DOWNLOAD_START, fetches it with a hand-written HTTP/1.1 GET over a TCP
// connection (TLS for https) into its local file, following redirections when
// allowed, and posts progress and one result. Plain http is one connection per
// picture; an https connection is kept for the next picture from the same
// server while the server allows it, and closed after 15 s without one. The
// connection goes through the http proxy the environment names for the
// address, if any: plain requests in absolute form, https through a tunnel.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/LocalFileName.h"
#include "net/HttpHeader.h"
#include "net/TcpConnection.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"

// A worker holds the task it runs and the one after it, so that it goes from
// one download to the next without waiting for the frame to hand it over.
// WM_DOWNLOAD_START carries the task's lane (0 or 1) as wparam; each lane has
// its own cancel flag, which stays with that task until its result is handled.
constexpr int TASK_LANES = 2;

class DownloadWorker : public WorkerThread {
 public:
  DownloadWorker() = default;
  ~DownloadWorker() override;

  // Window that receives WM_DOWNLOAD_PROGRESS and WM_DOWNLOAD_DONE; set before Start.
  WindowHandle m_hWndOwner = nullptr;
  // 1 cuts the task of that lane at the worker's next check; the frame clears
  // a lane's flag before it posts a task into the lane.
  std::array<std::atomic<uint8_t>, TASK_LANES> m_bCancel{};
  // Id of the task being (or last) downloaded; 0 until the first task.
  std::atomic<int32_t> m_nTaskId{0};
  // Inclusive size limits in bytes, written before every WM_DOWNLOAD_START and
  // read when the worker takes the task.
  std::atomic<uint32_t> m_nMinBytes{0};
  std::atomic<uint32_t> m_nMaxBytes{512000};
  // Whether a redirection is followed (to another address, on a new
  // connection, up to MAX_REDIRECTIONS hops) or ends the task as a network
  // error; written with the limits.
  std::atomic<bool> m_bFollowRedirects{true};
  // Whether requests are today's (a browser's User-Agent, the page as
  // Referer, identity encoding asked for and compressed answers decoded, every
  // address of the host tried) or the plain request of old, byte for byte;
  // and whether only pictures count (an HTML page or a text fails the task)
  // and a name without a picture extension takes the one of the picture that
  // came. Written with the limits.
  std::atomic<bool> m_bModernPictures{true};
  // The User-Agent of today's requests (ChooseUserAgent's choice of the
  // setting); written with the limits, taken at each download's start.
  void SetUserAgent(std::string_view agent);
  // Limits of a picture's width and height in pixels, 0 for none, read from
  // its header as soon as that has come; written with the size limits.
  std::atomic<uint32_t> m_nMinWidth{0};
  std::atomic<uint32_t> m_nMinHeight{0};
  std::atomic<uint32_t> m_nMaxWidth{0};
  std::atomic<uint32_t> m_nMaxHeight{0};

  // Fetches one address into a new file of the target's folder, named when
  // it ends (m_strSavedPath), cut by the cancel flag of the lane being run;
  // page is the address it was found on, empty for a picture given alone.
  // Returns a DL_ result code, with the error number of a failure of the
  // folder or its disk above it (DoneWParam). A failure of the one name
  // (too long, refused by the file system) fails this task alone.
  int Download(const char* url, const PictureTarget& target, std::string_view page = {});
  // Why the last Download failed, in words beyond its result code (the
  // server's status, the system's error text, the limit that refused it);
  // empty when there is nothing to add. Only the worker's thread uses it: Run
  // hands it to the task with the result.
  std::string m_strReason;
  // Whether the last Download was refused by a server that limits its rate
  // (429, 503), and the wait its Retry-After asked for in milliseconds (-1
  // when it named none); Run hands both to the task like the reason.
  bool m_bRetryLater = false;
  int64_t m_nRetryAfterMs = -1;
  // Where the last Download kept its file; empty when it kept none. Run hands
  // it to the task with the result.
  std::string m_strSavedPath;

  // The addresses of a host (a name, or an IP literal with or without its
  // brackets) with port, in the resolver's order: every IPv6 and IPv4 one
  // when every is true, else its first IPv4 one alone. Empty when it does
  // not resolve; error then holds the resolver's reason.
  static std::vector<sockaddr_storage> ResolveHost(const char* host, uint16_t port, bool every, std::string& error);

 protected:
  int Run() override;

 private:
  // Closes the connection, kept or not.
  void DropKeptConnection();

  // Only the worker's thread uses what follows.
  // The lane of the task being run.
  int m_nLane = 0;
  // The way of every body from its connection to its file.
  SplicePipe m_Pipe;
  TcpConnection m_Connection{m_Pipe};
  // "host:port" of the https server the open connection is kept for between
  // pictures; empty when none is.
  std::string m_strKeptServer;
  std::chrono::steady_clock::time_point m_tKeptSince;
  std::mutex m_agentLock;
  std::string m_strUserAgent;  // guarded by m_agentLock
};
