#include "net/DownloadWorker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "core/BoundedText.h"
#include "platform/UrlSplitter.h"

namespace {

constexpr size_t HOST_BUFFER_SIZE = 256;
constexpr size_t TRANSFER_BUFFER_SIZE = 8192;
constexpr int RECEIVE_TIMEOUT_SECONDS = 5;
// A header that never reaches its empty line is given up after this many
// bytes, so a misbehaving server cannot hold a worker for ever.
constexpr size_t HEADER_BYTE_LIMIT = 64 * 1024;

constexpr const char* REQUEST_FORMAT =
    "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows "
    "98)\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

// Bytes that cannot stand in a request line go out as %XX, so an odd address
// still gives one well-formed request.
std::string EncodeObject(std::string_view object) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(object.size());
  for (const char ch : object) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0f];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string BuildRequest(const char* object, const char* host) {
  const std::string path = EncodeObject(*object ? object : "/");
  const int size = std::snprintf(nullptr, 0, REQUEST_FORMAT, path.c_str(), host);
  if (size <= 0) return {};
  std::string request(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(request.data(), request.size(), REQUEST_FORMAT, path.c_str(), host);
  request.resize(static_cast<size_t>(size));
  return request;
}

ssize_t Receive(int fd, char* data, size_t size, int flags) {
  ssize_t n;
  do {
    n = recv(fd, data, size, flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the response header up to and including its empty line and no further:
// each round peeks at what has arrived, finds how much of it is header, and
// takes exactly that. A receive failure, the 5-second time-out or the server
// closing ends the read with what came so far. The first 767 characters are
// kept in header; the rest is read and dropped. DL_NETWORK_ERROR when the
// header runs past HEADER_BYTE_LIMIT without ending; DL_CUT when the cancel
// flag is set between rounds (a server trickling its header must not hold
// Pause or the program's exit).
int ReadResponseHeader(int fd, char (&scratch)[TRANSFER_BUFFER_SIZE], char (&header)[HEADER_TEXT_SIZE],
                       const std::atomic<uint8_t>& cancel) {
  HeaderEndFinder finder;
  size_t kept = 0;
  size_t total = 0;
  std::memset(header, 0, sizeof header);
  while (!finder.Done()) {
    if (total >= HEADER_BYTE_LIMIT) return DL_NETWORK_ERROR;
    if (cancel != 0) return DL_CUT;
    const size_t room = std::min(sizeof scratch, HEADER_BYTE_LIMIT - total);
    const ssize_t arrived = Receive(fd, scratch, room, MSG_PEEK);
    if (arrived <= 0) break;
    HeaderEndFinder probe = finder;
    const size_t headerBytes = probe.Feed(scratch, static_cast<size_t>(arrived));
    const ssize_t taken = Receive(fd, scratch, headerBytes, 0);
    if (taken <= 0) break;
    finder.Feed(scratch, static_cast<size_t>(taken));
    const size_t keep = std::min(static_cast<size_t>(taken), HEADER_TEXT_SIZE - 1 - kept);
    std::memcpy(header + kept, scratch, keep);
    kept += keep;
    total += static_cast<size_t>(taken);
  }
  header[kept] = '\0';
  return DL_OK;
}

// Connects a non-blocking socket with the system's own time-out, looking at
// the cancel flag every quarter second meanwhile (a host that does not answer
// must not keep Pause or the program's exit waiting for minutes), and leaves
// it blocking for the rest. DL_OK, DL_NETWORK_ERROR or DL_CUT.
int ConnectWatchingCancel(int sock, const sockaddr_in& peer, const std::atomic<uint8_t>& cancel) {
  int result = DL_OK;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    result = DL_NETWORK_ERROR;
    if (errno == EINPROGRESS) {
      for (;;) {
        pollfd pfd{sock, POLLOUT, 0};
        const int ready = poll(&pfd, 1, 250);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
          int error = 0;
          socklen_t length = sizeof error;
          if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) result = DL_OK;
          break;
        }
        if (cancel != 0) {
          result = DL_CUT;
          break;
        }
      }
    }
  }
  fcntl(sock, F_SETFL, 0);
  return result;
}

intptr_t Percent(uint64_t received, uint64_t announced) {
  if (announced == 0) return 50;
  // A body longer than announced still shows as complete, never beyond.
  if (received >= announced) return 100;
  return static_cast<intptr_t>(received * 100 / announced);
}

}  // namespace

DownloadWorker::~DownloadWorker() {
  // The thread runs this object's Run: it must end before the object does.
  Stop();
}

uint32_t DownloadWorker::ResolveHost(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return 0;
  uint32_t address = 0;
  for (const addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      address = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return address;
}

bool DownloadWorker::SendAll(int socket, const char* text) {
  const size_t length = std::strlen(text);
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = send(socket, text + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(socket);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

int DownloadWorker::Download(const char* url, const char* localPath) {
  if (!url || !localPath) return DL_NETWORK_ERROR;
  SplitUrl parts;
  if (!ParseUrl(url, parts)) return DL_NETWORK_ERROR;

  char szHost[HOST_BUFFER_SIZE] = {};
  char buffer[TRANSFER_BUFFER_SIZE] = {};
  if (!CopyBounded(szHost, parts.host) || !CopyBounded(buffer, parts.object)) return DL_NETWORK_ERROR;

  const uint32_t address = ResolveHost(szHost);
  if (address == 0) return DL_NETWORK_ERROR;

  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) return DL_NO_SOCKET;

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(parts.port);
  peer.sin_addr.s_addr = address;
  if (const int connected = ConnectWatchingCancel(sock, peer, m_bCancel); connected != DL_OK) {
    close(sock);
    return connected;
  }

  const std::string request = BuildRequest(buffer, szHost);
  if (request.empty()) {
    close(sock);
    return DL_NETWORK_ERROR;
  }
  if (!SendAll(sock, request.c_str())) return DL_NETWORK_ERROR;

  timeval timeout{};
  timeout.tv_sec = RECEIVE_TIMEOUT_SECONDS;
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  char szHeader[HEADER_TEXT_SIZE];
  std::memset(buffer, 0, sizeof buffer);
  if (const int read = ReadResponseHeader(sock, buffer, szHeader, m_bCancel); read != DL_OK) {
    close(sock);
    return read;
  }

  const int status = CheckStatusLine(szHeader);
  if (status != 2 && status != 3) {
    close(sock);
    return DL_NETWORK_ERROR;
  }

  const uint64_t announced = ParseContentLength(szHeader);
  if (announced > 0 && (announced < m_nMinBytes || announced > m_nMaxBytes)) {
    close(sock);
    return DL_IMPROPER_SIZE;
  }

  const int file = open(localPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) {
    close(sock);
    return DL_IMPROPER_SIZE;
  }

  uint64_t received = 0;
  ssize_t n = 0;
  bool writeFailed = false;
  bool oversize = false;
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    n = Receive(sock, buffer, sizeof buffer, 0);
    if (n > 0) {
      // The announcement is the server's word, not a bound: a body without one,
      // or longer than it said, is measured as it comes.
      if (received + static_cast<uint64_t>(n) > m_nMaxBytes) {
        oversize = true;
        break;
      }
      // A picture that could not be written whole is cut, not finished.
      if (!WriteAll(file, buffer, static_cast<size_t>(n))) {
        writeFailed = true;
        break;
      }
      received += static_cast<uint64_t>(n);
      PostMessageTo(m_hWndOwner, WM_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(m_nTaskId.load()),
                    Percent(received, announced));
    }
    if (m_bCancel != 0 || n <= 0) break;
  }
  close(file);
  close(sock);

  if (oversize) {
    // As with an announced oversize: no file is left behind.
    unlink(localPath);
    return DL_IMPROPER_SIZE;
  }
  if (n < 0 || writeFailed) return DL_CUT;
  if (m_bCancel != 0) return DL_CUT;
  return DL_OK;
}

int DownloadWorker::Run() {
  ThreadMessage msg;
  while (GetMessage(msg)) {
    if (msg.message != WM_DOWNLOAD_START || msg.lParam == 0) continue;
    // The record stays the frame's: read it, never change or keep it.
    const auto* task = reinterpret_cast<const PictureTask*>(msg.lParam);
    m_nTaskId = task->m_nId;
    const std::string url(task->Url());
    const std::string localPath(task->LocalPath());
    const int result = Download(url.c_str(), localPath.c_str());
    PostMessageTo(m_hWndOwner, WM_DOWNLOAD_DONE, static_cast<uintptr_t>(result), msg.lParam);
  }
  return 0;
}
