#include "net/DownloadWorker.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/BoundedText.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/Redirection.h"
#include "net/TcpConnection.h"
#include "platform/StagedFile.h"
#include "platform/UrlEncoding.h"
#include "platform/UrlSplitter.h"

namespace {

constexpr size_t HOST_BUFFER_SIZE = 256;
// A body is received in blocks this large: a large picture then costs a few
// dozen receives instead of a hundred or more.
constexpr size_t BODY_BLOCK_SIZE = 256 * 1024;
// How much of what has arrived the header read looks at in one round; a
// response header is seldom longer, and a longer one takes more rounds.
constexpr size_t HEADER_PEEK_SIZE = 2048;
// A header that never reaches its empty line is given up after this many
// bytes, so a misbehaving server cannot hold a worker for ever.
constexpr size_t HEADER_BYTE_LIMIT = 64 * 1024;

constexpr const char* REQUEST_FORMAT =
    "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows "
    "98)\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

std::string BuildRequest(const char* object, const char* host) {
  const std::string path = EncodeUrlBytes(*object ? object : "/");
  const int size = std::snprintf(nullptr, 0, REQUEST_FORMAT, path.c_str(), host);
  if (size <= 0) return {};
  std::string request(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(request.data(), request.size(), REQUEST_FORMAT, path.c_str(), host);
  request.resize(static_cast<size_t>(size));
  return request;
}

// Reads the response header up to and including its empty line and no further:
// each round peeks at what has arrived, finds how much of it is header, and
// takes exactly that. A receive failure, the 5-second time-out or the server
// closing ends the read with what came so far. The first 767 characters are
// kept in header; the rest is read and dropped, but for a Location field,
// which location catches wherever it stands. DL_NETWORK_ERROR when the header
// runs past HEADER_BYTE_LIMIT without ending; DL_CUT when the cancel flag is
// set between rounds or ends a wait (a server trickling its header must not
// hold Pause or the program's exit).
int ReadResponseHeader(TcpConnection& connection, char (&header)[HEADER_TEXT_SIZE], LocationFinder& location,
                       const std::atomic<uint8_t>& cancel) {
  char scratch[HEADER_PEEK_SIZE];
  HeaderEndFinder finder;
  size_t kept = 0;
  size_t total = 0;
  std::memset(header, 0, sizeof header);
  while (!finder.Done()) {
    if (total >= HEADER_BYTE_LIMIT) return DL_NETWORK_ERROR;
    if (cancel != 0) return DL_CUT;
    const size_t room = std::min(sizeof scratch, HEADER_BYTE_LIMIT - total);
    const ssize_t arrived = connection.Peek(scratch, room);
    if (arrived <= 0) break;
    HeaderEndFinder probe = finder;
    const size_t headerBytes = probe.Feed(scratch, static_cast<size_t>(arrived));
    const ssize_t taken = connection.Receive(scratch, headerBytes);
    if (taken <= 0) break;
    finder.Feed(scratch, static_cast<size_t>(taken));
    location.Feed(scratch, static_cast<size_t>(taken));
    const size_t keep = std::min(static_cast<size_t>(taken), HEADER_TEXT_SIZE - 1 - kept);
    std::memcpy(header + kept, scratch, keep);
    kept += keep;
    total += static_cast<size_t>(taken);
  }
  header[kept] = '\0';
  return cancel != 0 && !finder.Done() ? DL_CUT : DL_OK;
}

// One request for address on a new connection, up to the end of the answer's
// header: DL_OK with the header in header (the body follows on the
// connection), or the result code of what went wrong.
int OpenResponse(const std::string& address, TcpConnection& connection, char (&header)[HEADER_TEXT_SIZE],
                 LocationFinder& location, const std::atomic<uint8_t>& cancel) {
  SplitUrl parts;
  if (!ParseUrl(address, parts)) return DL_NETWORK_ERROR;

  char szHost[HOST_BUFFER_SIZE] = {};
  if (!CopyBounded(szHost, parts.host)) return DL_NETWORK_ERROR;

  const uint32_t ip = DownloadWorker::ResolveHost(szHost);
  if (ip == 0) return DL_NETWORK_ERROR;

  if (const int connected = connection.Connect(ip, parts.port, cancel); connected != DL_OK) return connected;
  // Any other scheme is asked over plain HTTP, as ever; https never is.
  if (parts.scheme == "https")
    if (const int secured = connection.StartTls(szHost, cancel); secured != DL_OK) return secured;

  const std::string request = BuildRequest(parts.object.c_str(), szHost);
  if (request.empty() || !connection.SendAll(request)) return DL_NETWORK_ERROR;
  return ReadResponseHeader(connection, header, location, cancel);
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

int DownloadWorker::Download(const char* url, const char* localPath) {
  if (!url || !localPath) return DL_NETWORK_ERROR;
  const std::atomic<uint8_t>& cancel = m_bCancel[static_cast<size_t>(m_nLane)];
  const uint32_t minBytes = m_nMinBytes;
  const uint32_t maxBytes = m_nMaxBytes;
  const bool followRedirects = m_bFollowRedirects;

  // The task keeps its own address and file whatever address answers at last.
  TcpConnection connection(m_Pipe);
  char szHeader[HEADER_TEXT_SIZE];
  std::string address = url;
  for (int hop = 0;; ++hop) {
    LocationFinder location;
    if (const int opened = OpenResponse(address, connection, szHeader, location, cancel); opened != DL_OK)
      return opened;
    const int status = CheckStatusLine(szHeader);
    if (status == 2 || status == 3) break;
    std::string next;
    if (!followRedirects || hop == MAX_REDIRECTIONS || RedirectionStatus(szHeader) == 0 ||
        !NextAddress(address, location.Value(), next))
      return DL_NETWORK_ERROR;
    address = std::move(next);
  }

  const uint64_t announced = ParseContentLength(szHeader);
  if (announced > 0 && (announced < minBytes || announced > maxBytes)) return DL_IMPROPER_SIZE;

  // A file that cannot be created counts as an improper size; when the
  // folder is at fault (no room, read-only, gone) the dispatcher hears why.
  StagedFile file;
  if (!file.Create(localPath))
    return static_cast<int>(DoneWParam(DL_IMPROPER_SIZE, IsFolderFault(errno) ? errno : 0));

  uint64_t received = 0;
  intptr_t shown = -1;
  ssize_t n = 0;
  bool oversize = false;
  int writeError = 0;
  for (;;) {
    // The announcement is the server's word, not a bound: a body without one,
    // or longer than it said, is measured as it comes. Asking for one byte
    // more than the maximum allows is enough to know.
    const uint64_t allowed = maxBytes - std::min<uint64_t>(received, maxBytes) + 1;
    n = connection.ReceiveInto(file.Fd(), static_cast<size_t>(std::min<uint64_t>(BODY_BLOCK_SIZE, allowed)));
    if (n == TcpConnection::WRITE_FAILED) writeError = errno != 0 ? errno : EIO;
    if (n > 0) {
      received += static_cast<uint64_t>(n);
      if (received > maxBytes) {
        oversize = true;
        break;
      }
      // One message per step of the percentage: the window shows nothing finer,
      // and a message per block costs the frame more than the block.
      if (const intptr_t percent = Percent(received, announced); percent != shown) {
        PostMessageTo(m_hWndOwner, WM_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(m_nTaskId.load()), percent);
        shown = percent;
      }
    }
    if (cancel != 0 || n <= 0) break;
  }
  connection.Close();

  if (oversize) {
    // As with an announced oversize: no file is left behind.
    file.Discard();
    return DL_IMPROPER_SIZE;
  }
  if (writeError != 0) {
    // A picture the disk could not take is no picture: nothing of it stays.
    file.Discard();
    return static_cast<int>(DoneWParam(DL_CUT, writeError));
  }
  // A picture cut by the network or by the user keeps its part.
  if (!file.Keep()) return static_cast<int>(DoneWParam(DL_CUT, errno != 0 ? errno : EIO));
  if (n < 0) return DL_CUT;
  if (cancel != 0) return DL_CUT;
  return DL_OK;
}

int DownloadWorker::Run() {
  ThreadMessage msg;
  while (GetMessage(msg)) {
    if (msg.message != WM_DOWNLOAD_START || msg.lParam == 0 || msg.wParam >= TASK_LANES) continue;
    // The record stays the frame's: read it, never change or keep it.
    const auto* task = reinterpret_cast<const PictureTask*>(msg.lParam);
    m_nTaskId = task->m_nId;
    m_nLane = static_cast<int>(msg.wParam);
    // A task cut while it waited in the queue ends without a connection.
    const int result = m_bCancel[msg.wParam] != 0
                           ? DL_CUT
                           : Download(std::string(task->Url()).c_str(), std::string(task->LocalPath()).c_str());
    PostMessageTo(m_hWndOwner, WM_DOWNLOAD_DONE, static_cast<uintptr_t>(result), msg.lParam);
  }
  return 0;
}
