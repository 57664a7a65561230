#include "net/DownloadWorker.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/AsciiCase.h"
#include "core/BoundedText.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/ContentDecoding.h"
#include "net/ProxyConfig.h"
#include "net/Redirection.h"
#include "net/RefererPolicy.h"
#include "net/ResponseHeader.h"
#include "net/UserAgent.h"
#include "platform/StagedFile.h"
#include "platform/UrlEncoding.h"
#include "platform/UrlSplitter.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t HOST_BUFFER_SIZE = 256;
// A body is received in blocks up to this large: on a fast link a large
// picture then costs a handful of receives instead of a hundred or more (the
// largest pipe an unprivileged process may ask for, and measured 6 percent
// faster on 1 MiB pictures than a quarter of it).
constexpr size_t BODY_BLOCK_SIZE = 1024 * 1024;
// How much of what has arrived the header read of a kept connection looks at
// in one round; a response header is seldom longer, and a longer one takes
// more rounds.
constexpr size_t HEADER_PEEK_SIZE = 2048;
// How much a plain header read takes at once: room for a small picture too.
constexpr size_t HEADER_READ_SIZE = 64 * 1024;
// A chunk's size line longer than this (extensions included) is not HTTP.
constexpr size_t CHUNK_LINE_LIMIT = 1024;
// How long a kept connection may wait for the worker's next picture.
constexpr auto KEPT_IDLE_LIMIT = std::chrono::seconds(15);
// How long one address of a host that has more of them may take to connect
// before the next one is tried; the last one has the system's own time-out.
constexpr auto ADDRESS_ATTEMPT_LIMIT = std::chrono::milliseconds(10000);

// The plain request of old, byte for byte, over plain http; over https the
// same without "Connection: close", so that the connection may be kept. A
// proxy's credentials, when there are any, come before the close.
constexpr const char* REQUEST_FORMAT =
    "GET %s HTTP/1.1\r\nHost: %s\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows "
    "98)\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n%s%s\r\n";
constexpr const char* CLOSE_FIELD = "Connection: close\r\n";
// What a browser asks for when it loads a picture.
constexpr const char* PICTURE_ACCEPT = "image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";

// What a request carries besides its address.
struct RequestOptions {
  bool modern = true;
  std::string userAgent;  // of today's requests
  std::string_view page;  // the address the picture was found on; empty for none
};

// One request's head. target is the path and query, or the whole address
// for a proxy; extra holds whole fields (the proxy's credentials).
std::string BuildRequest(const std::string& target, const SplitUrl& parts, const char* host, bool keep,
                         const RequestOptions& options, const std::string& referer, const std::string& extra) {
  const char* connection = keep ? "" : CLOSE_FIELD;
  if (!options.modern) {
    const int size = std::snprintf(nullptr, 0, REQUEST_FORMAT, target.c_str(), host, extra.c_str(), connection);
    if (size <= 0) return {};
    std::string request(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(request.data(), request.size(), REQUEST_FORMAT, target.c_str(), host, extra.c_str(), connection);
    request.resize(static_cast<size_t>(size));
    return request;
  }
  // A server on a port of its own is named with it, as HTTP/1.1 asks.
  const uint16_t usual = parts.scheme == "https" ? 443 : 80;
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host;
  if (parts.port != usual) request += ":" + std::to_string(parts.port);
  request += "\r\nUser-Agent: " + options.userAgent + "\r\nAccept: " + PICTURE_ACCEPT +
             "\r\nAccept-Encoding: identity\r\n";
  if (!referer.empty()) request += "Referer: " + referer + "\r\n";
  request += extra;
  request += connection;
  request += "\r\n";
  return request;
}

// The status of an answer's first line without its version ("403
// Forbidden"), for the reasons shown to the user; at most a line's worth.
std::string StatusText(std::string_view head) {
  head = head.substr(0, head.find_first_of("\r\n"));
  const size_t space = head.find(' ');
  head = space == std::string_view::npos ? std::string_view() : head.substr(space + 1);
  return std::string(head.substr(0, 120));
}

// The 5-second time-out is per receive: a server that sends a byte every few
// seconds would never meet it and could hold a worker for hours. So besides
// it, an answer (header and body) must bring at least STALL_MIN_BYTES in every
// STALL_WINDOW, about 1 kbit/s; less counts as stalled and ends like the
// time-out. Slow but moving links pass; a picture of the largest allowed size
// still ends within a bounded time.
constexpr auto STALL_WINDOW = std::chrono::seconds(30);
constexpr uint64_t STALL_MIN_BYTES = 4096;

class StallGuard {
 public:
  // Counts n bytes that arrived; false once a window has closed with too few.
  bool Arrived(size_t n) {
    m_nBytes += n;
    const Clock::time_point now = Clock::now();
    if (now - m_tWindowStart < STALL_WINDOW) return true;
    const bool enough = m_nBytes >= STALL_MIN_BYTES;
    m_tWindowStart = now;
    m_nBytes = 0;
    return enough;
  }

 private:
  Clock::time_point m_tWindowStart = Clock::now();
  uint64_t m_nBytes = 0;
};

// Reads the response header up to and including its empty line. A
// connection that may be kept leaves its body where it is (the body's framing
// is read from the stream): each round peeks at what has arrived, finds how
// much of it is header, and takes exactly that. Plain http reads up to the
// server's close, so what came with the header is given back to the
// connection as the body's start: a small picture often arrives whole with
// its header, in one receive. A receive failure, the 5-second time-out, a
// stall or the server closing ends the read with what came so far; answer
// keeps of it what the download needs.
// DL_NETWORK_ERROR when the header runs past HEADER_BYTE_LIMIT without
// ending; DL_CUT when the cancel flag is set between rounds or ends a wait (a
// server trickling its header must not hold Pause or the program's exit).
int ReadResponseHeader(TcpConnection& connection, ResponseHeader& answer, StallGuard& stall,
                       const std::atomic<uint8_t>& cancel) {
  char scratch[HEADER_READ_SIZE];
  const bool takeBody = !connection.IsSecure();
  while (!answer.Done()) {
    if (answer.Room() == 0) return DL_NETWORK_ERROR;
    if (cancel != 0) return DL_CUT;
    const size_t room = std::min(sizeof scratch, answer.Room());
    ssize_t taken;
    if (takeBody) {
      taken = connection.Receive(scratch, room);
    } else {
      const ssize_t arrived = connection.Peek(scratch, std::min(room, HEADER_PEEK_SIZE));
      if (arrived <= 0) break;
      taken = connection.Receive(scratch, answer.HeaderPart(scratch, static_cast<size_t>(arrived)));
    }
    if (taken <= 0) break;
    const size_t headerBytes = answer.Take(scratch, static_cast<size_t>(taken));
    if (answer.Done() && static_cast<size_t>(taken) > headerBytes)
      connection.Unread(scratch + headerBytes, static_cast<size_t>(taken) - headerBytes);
    if (!stall.Arrived(static_cast<size_t>(taken))) break;
  }
  return cancel != 0 && !answer.Done() ? DL_CUT : DL_OK;
}

intptr_t Percent(uint64_t received, uint64_t announced) {
  if (announced == 0) return 50;
  // A body longer than announced still shows as complete, never beyond.
  if (received >= announced) return 100;
  return static_cast<intptr_t>(received * 100 / announced);
}

// One line of a chunked body's framing, without its line end: false when the
// connection ends, fails or stalls first, or the line runs past limit.
bool ReadFramingLine(TcpConnection& connection, std::string& line, size_t limit, StallGuard& stall) {
  line.clear();
  for (;;) {
    char c;
    if (connection.Receive(&c, 1) != 1 || !stall.Arrived(1)) return false;
    if (c == '\n') break;
    if (line.size() == limit) return false;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// How a body is to be read, from its answer's header.
struct BodyPlan {
  ResponseFraming::Body framing = ResponseFraming::Body::UntilClose;
  uint64_t length = 0;     // the body's, for framing Length
  uint64_t announced = 0;  // as the design's rule reads it: the progress's base, 0 for none
  uint32_t maxBytes = 0;
};

enum class BodyEnd { Continue, Complete, Short, Failed, WriteFailed, Oversize, Cancelled };

// Where the progress of a body goes.
struct ProgressTarget {
  WindowHandle owner;
  int32_t taskId;
};

// The body from its connection into its file, as the answer frames it: up to
// the server's close for plain http and for an https answer without a known
// end, else exactly the announced length or the chunks. Every byte written
// goes through here. A body the file could not take ends as WriteFailed, with
// the system's reason in writeError.
BodyEnd ReceiveBody(TcpConnection& connection, int file, const BodyPlan& plan, const ProgressTarget& progress,
                    const std::atomic<uint8_t>& cancel, int& writeError) {
  StallGuard stall;
  uint64_t received = 0;
  intptr_t shown = -1;
  // The step a body reaches its announced length at is held back: the result
  // follows at once and takes the row away, so that message would only cost
  // the frame a wake-up. Only bytes beyond the announcement bring it out.
  bool full = false;
  // Takes up to wanted bytes of the body into the file: the count, 0 when the
  // server has closed, or below 0 on a failure (see TcpConnection).
  auto take = [&](uint64_t wanted) -> ssize_t {
    // The announcement is the server's word, not a bound: a body without one,
    // or longer than it said, is measured as it comes. Asking for one byte
    // more than the maximum allows is enough to know.
    const uint64_t allowed = plan.maxBytes - std::min<uint64_t>(received, plan.maxBytes) + 1;
    const uint64_t size = std::min<uint64_t>({BODY_BLOCK_SIZE, allowed, wanted});
    const ssize_t n = connection.ReceiveInto(file, static_cast<size_t>(size));
    if (n > 0) {
      received += static_cast<uint64_t>(n);
      // One message per step of the percentage: the window shows nothing
      // finer, and a message per block costs the frame more than the block.
      const intptr_t percent = Percent(received, plan.announced);
      if (percent == 100 && !full) {
        full = true;
      } else if (percent != shown && received <= plan.maxBytes) {
        PostMessageTo(progress.owner, WM_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(progress.taskId), percent);
        shown = percent;
      }
    }
    return n;
  };
  // What a receive that brought nothing more means, or Continue.
  auto judge = [&](ssize_t n) -> BodyEnd {
    if (n == TcpConnection::WRITE_FAILED) {
      writeError = errno != 0 ? errno : EIO;
      return BodyEnd::WriteFailed;
    }
    if (n < 0) return BodyEnd::Failed;
    if (received > plan.maxBytes) return BodyEnd::Oversize;
    if (cancel != 0) return BodyEnd::Cancelled;
    if (n > 0 && !stall.Arrived(static_cast<size_t>(n))) return BodyEnd::Failed;
    return BodyEnd::Continue;
  };

  switch (plan.framing) {
    case ResponseFraming::Body::UntilClose:
      for (;;) {
        const ssize_t n = take(UINT64_MAX);
        if (n == 0) return plan.announced > 0 && received < plan.announced ? BodyEnd::Short : BodyEnd::Complete;
        if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      }
    case ResponseFraming::Body::Length:
      while (received < plan.length) {
        const ssize_t n = take(plan.length - received);
        if (n == 0) return BodyEnd::Short;
        if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      }
      return BodyEnd::Complete;
    case ResponseFraming::Body::Chunked:
      break;
  }

  std::string line;
  for (;;) {
    uint64_t chunk = 0;
    if (!ReadFramingLine(connection, line, CHUNK_LINE_LIMIT, stall)) return BodyEnd::Short;
    if (!ParseChunkSize(line, chunk)) return BodyEnd::Failed;
    if (cancel != 0) return BodyEnd::Cancelled;
    if (chunk == 0) break;
    for (uint64_t left = chunk; left > 0;) {
      const ssize_t n = take(left);
      if (n == 0) return BodyEnd::Short;
      if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      left -= static_cast<uint64_t>(n);
    }
    // The line end after the chunk's data, nothing else.
    if (!ReadFramingLine(connection, line, 2, stall)) return BodyEnd::Short;
    if (!line.empty()) return BodyEnd::Failed;
  }
  // The trailer: fields up to an empty line, read and dropped.
  for (size_t trailer = 0;; trailer += line.size() + 2) {
    if (trailer > HEADER_BYTE_LIMIT) return BodyEnd::Failed;
    if (!ReadFramingLine(connection, line, HEADER_BYTE_LIMIT, stall)) return BodyEnd::Short;
    if (line.empty()) return BodyEnd::Complete;
  }
}

std::string ServerOf(const SplitUrl& parts) {
  return parts.scheme == "https" ? parts.host + ":" + std::to_string(parts.port) : std::string();
}

std::string WithoutBrackets(const std::string& host) {
  return host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

// Connects to host (without brackets) on port: with every, to the first of
// its addresses that takes the connection, each but the last given
// ADDRESS_ATTEMPT_LIMIT; else to its first IPv4 address. what names the
// server in the reason ("host example.org", "proxy 10.0.0.1:3128").
int ConnectHost(TcpConnection& connection, const std::string& host, uint16_t port, bool every,
                const std::atomic<uint8_t>& cancel, const std::string& what, std::string& reason) {
  std::string error;
  const std::vector<sockaddr_storage> addresses = DownloadWorker::ResolveHost(host.c_str(), port, every, error);
  if (addresses.empty()) {
    reason = what + " does not resolve: " + error;
    return DL_NETWORK_ERROR;
  }
  const int result = connection.ConnectAny(addresses, cancel, ADDRESS_ATTEMPT_LIMIT);
  if (result == DL_OK || result == DL_CUT) return result;
  const int errorNumber = connection.LastError();
  const std::string cause = errorNumber != 0 ? std::strerror(errorNumber) : "no connection";
  reason = addresses.size() > 1 ? "no address of " + what + " connects: " + cause : what + " cannot be reached: " + cause;
  return result;
}

// Asks the proxy for a tunnel to the server of parts (CONNECT), on a
// connection to the proxy; DL_OK once the proxy has opened it, the bytes after
// its answer being the server's.
int OpenTunnel(TcpConnection& connection, const SplitUrl& parts, const ProxyServer& proxy,
               const RequestOptions& options, const std::atomic<uint8_t>& cancel, std::string& reason) {
  const std::string authority = parts.host + ":" + std::to_string(parts.port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (options.modern) request += "User-Agent: " + options.userAgent + "\r\n";
  if (!proxy.credentials.empty()) request += "Proxy-Authorization: " + BasicAuthorization(proxy.credentials) + "\r\n";
  request += "\r\n";
  const std::string name = "proxy " + proxy.name;
  if (!connection.SendAll(request)) {
    reason = name + " closed the connection";
    return DL_NETWORK_ERROR;
  }
  // One byte at a time: what follows the answer is the server's TLS, which
  // must stay in the stream.
  HeaderEndFinder end;
  std::string head;
  StallGuard stall;
  for (size_t taken = 0; !end.Done(); ++taken) {
    if (cancel != 0) return DL_CUT;
    char c;
    if (taken == HEADER_BYTE_LIMIT || connection.Receive(&c, 1) != 1 || !stall.Arrived(1)) {
      reason = name + " did not answer the tunnel request";
      connection.Close();
      return DL_NETWORK_ERROR;
    }
    end.Feed(&c, 1);
    if (head.size() < HEADER_TEXT_SIZE) head += c;
  }
  const std::string status = StatusText(head);
  if (head.compare(0, 5, "HTTP/") == 0 && !status.empty() && status.front() == '2') return DL_OK;
  reason = name + " refused: " + status;
  connection.Close();
  return DL_NETWORK_ERROR;
}

// One request for address, on the connection kept for its server when it is
// still open, else on a new one (through the proxy the environment names for
// it, if any), up to the end of the answer's header: DL_OK with the header in
// answer (the body follows on the connection) and server "host:port" for https
// (empty for plain http), or the result code of what went wrong, with reason
// telling why where the code does not. keptServer names the server the
// connection is kept for; it is empty from here on until the answer's body has
// been read and allows reuse.
int OpenResponse(const std::string& address, TcpConnection& connection, std::string& keptServer, ResponseHeader& answer,
                 std::string& server, const std::atomic<uint8_t>& cancel, const RequestOptions& options,
                 std::string& reason) {
  SplitUrl parts;
  if (!ParseUrl(address, parts)) return DL_NETWORK_ERROR;

  char szHost[HOST_BUFFER_SIZE] = {};
  if (!CopyBounded(szHost, parts.host)) return DL_NETWORK_ERROR;

  // Any other scheme is asked over plain HTTP, as ever; https never is.
  const bool secure = parts.scheme == "https";
  server = ServerOf(parts);
  ProxyServer proxy;
  const ProxyChoice route = ChooseProxy(secure ? "https" : "http", parts.host, proxy);
  if (route == ProxyChoice::Unsupported) {
    // Never straight to the server instead: where a proxy is set, that
    // connection would fail, or go where the user did not want it to.
    reason = "proxy " + proxy.name + " is not an http proxy";
    return DL_NETWORK_ERROR;
  }
  const bool proxied = route == ProxyChoice::Http;
  std::string target = EncodeUrlBytes(parts.object.empty() ? "/" : parts.object);
  std::string extra;
  if (proxied && !secure) {
    // A proxy is asked for the whole address.
    target = "http://" + parts.host + (parts.port != 80 ? ":" + std::to_string(parts.port) : "") + target;
    if (!proxy.credentials.empty()) extra = "Proxy-Authorization: " + BasicAuthorization(proxy.credentials) + "\r\n";
  }
  const std::string referer = options.modern ? RefererFor(options.page, address) : std::string();
  const std::string request = BuildRequest(target, parts, szHost, secure, options, referer, extra);
  if (request.empty()) return DL_NETWORK_ERROR;

  // A connection kept for another server, or one its server closed while it
  // waited, goes; the one kept for this server takes the request.
  bool reused = secure && server == keptServer && connection.StillOpen();
  if (!reused) connection.Close();
  keptServer.clear();
  const std::string host = WithoutBrackets(parts.host);
  for (;;) {
    if (reused) {
      connection.SetCancel(cancel);
    } else {
      const int connected = proxied ? ConnectHost(connection, proxy.host, proxy.port, options.modern, cancel,
                                                  "proxy " + proxy.name, reason)
                                    : ConnectHost(connection, host, parts.port, options.modern, cancel,
                                                  "host " + host, reason);
      if (connected != DL_OK) return connected;
      if (secure && proxied)
        if (const int tunnel = OpenTunnel(connection, parts, proxy, options, cancel, reason); tunnel != DL_OK)
          return tunnel;
      if (secure)
        if (const int secured = connection.StartTls(host.c_str(), cancel); secured != DL_OK) return secured;
    }
    StallGuard stall;
    const bool sent = connection.SendAll(request);
    const int result = sent ? ReadResponseHeader(connection, answer, stall, cancel) : DL_NETWORK_ERROR;
    // The server may close a kept connection just as the request goes out.
    // When nothing at all came back, the request is asked once more on a new
    // connection; never after a byte of the answer, never a second time.
    if (reused && answer.Bytes() == 0 && cancel == 0 && (!sent || (result == DL_OK && !connection.TimedOut()))) {
      connection.Close();
      answer = ResponseHeader{};
      reused = false;
      continue;
    }
    // Through a plain proxy its own refusal comes where the server's answer
    // would: 407 can only be the proxy's.
    if (result == DL_OK && proxied && !secure && answer.Done()) {
      const std::string status = StatusText(answer.Text());
      if (status.rfind("407", 0) == 0 && (status.size() == 3 || status[3] == ' '))
        reason = "proxy " + proxy.name + " refused: " + status;
    }
    return result;
  }
}

// The coding of an answer's body, as its Content-Encoding field names it.
ContentCoding AnswerCoding(const ResponseHeader& answer) {
  return answer.ContentEncodingTooLong() ? ContentCoding::Other : ReadContentCoding(answer.ContentEncoding());
}

// Where a compressed body waits, in memory, until it is decoded into its
// file: never larger than the maximum picture size.
class CompressedBody {
 public:
  CompressedBody() = default;
  ~CompressedBody() {
    if (m_fd >= 0) close(m_fd);
  }
  CompressedBody(const CompressedBody&) = delete;
  CompressedBody& operator=(const CompressedBody&) = delete;
  bool Open() {
    m_fd = memfd_create("compressed-body", MFD_CLOEXEC);
    return m_fd >= 0;
  }
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace

DownloadWorker::~DownloadWorker() {
  // The thread runs this object's Run: it must end before the object does.
  Stop();
}

std::vector<sockaddr_storage> DownloadWorker::ResolveHost(const char* host, uint16_t port, bool every,
                                                           std::string& error) {
  std::vector<sockaddr_storage> addresses;
  std::string name = host ? host : "";
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = every ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (const int failed = getaddrinfo(name.c_str(), nullptr, &hints, &list); failed != 0) {
    error = failed == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failed);
    return addresses;
  }
  for (const addrinfo* p = list; p; p = p->ai_next) {
    if (!p->ai_addr || (p->ai_family != AF_INET && p->ai_family != AF_INET6)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, p->ai_addr, std::min<size_t>(p->ai_addrlen, sizeof address));
    if (p->ai_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    else
      reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    addresses.push_back(address);
    if (!every) break;
  }
  freeaddrinfo(list);
  if (addresses.empty()) error = "no address";
  return addresses;
}

std::string DownloadWorker::SecureServer(std::string_view address) {
  // Most addresses are plain: they cost no split.
  if (!StartsWithFolded(address, "https://")) return {};
  SplitUrl parts;
  return ParseUrl(address, parts) ? ServerOf(parts) : std::string();
}

void DownloadWorker::DropKeptConnection() {
  m_Connection.Close();
  m_strKeptServer.clear();
}

void DownloadWorker::SetUserAgent(std::string_view agent) {
  const std::lock_guard<std::mutex> lock(m_agentLock);
  if (m_strUserAgent != agent) m_strUserAgent = agent;
}

int DownloadWorker::Download(const char* url, const char* localPath, std::string_view page) {
  m_strReason.clear();
  if (!url || !localPath) return DL_NETWORK_ERROR;
  const std::atomic<uint8_t>& cancel = m_bCancel[static_cast<size_t>(m_nLane)];
  const uint32_t minBytes = m_nMinBytes;
  const uint32_t maxBytes = m_nMaxBytes;
  const bool followRedirects = m_bFollowRedirects;
  RequestOptions options;
  options.modern = m_bModernPictures;
  options.page = page;
  {
    const std::lock_guard<std::mutex> lock(m_agentLock);
    options.userAgent = m_strUserAgent.empty() ? DefaultUserAgent() : m_strUserAgent;
  }

  // The task keeps its own address and file whatever address answers at last.
  ResponseHeader answer;
  std::string server;
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (const int opened =
            OpenResponse(address, m_Connection, m_strKeptServer, answer, server, cancel, options, m_strReason);
        opened != DL_OK) {
      DropKeptConnection();
      return opened;
    }
    const int status = CheckStatusLine(answer.Text());
    if (status == 2 || status == 3) break;
    // The body of a refused answer is never read: its connection goes with it.
    DropKeptConnection();
    std::string next;
    if (!followRedirects || hop == MAX_REDIRECTIONS || RedirectionStatus(answer.Text()) == 0 ||
        !NextAddress(address, answer.Location(), next))
      return DL_NETWORK_ERROR;
    address = std::move(next);
    // Only a redirection pays for a second answer: most pictures build one.
    answer = ResponseHeader{};
  }

  BodyPlan plan;
  plan.announced = ParseContentLength(answer.Text());
  plan.maxBytes = maxBytes;
  // Plain http reads up to the close it asked for; only a connection that may
  // be kept must stop exactly where the body ends.
  const bool secure = !server.empty();
  plan.framing = secure && answer.Done() ? answer.Framing().BodyEnd() : ResponseFraming::Body::UntilClose;
  plan.length = answer.Framing().Length();
  // A body compressed although it was asked for as it is, is decoded before
  // it is kept; its announced length is the compressed one, so the limits
  // wait for the decoded bytes.
  const ContentCoding coding = options.modern ? AnswerCoding(answer) : ContentCoding::Identity;
  if (coding == ContentCoding::Other) {
    DropKeptConnection();
    m_strReason = "the answer is compressed as \"" + std::string(answer.ContentEncoding().substr(0, 60)) +
                  "\", which is not decoded";
    return DL_NETWORK_ERROR;
  }
  if (coding == ContentCoding::Identity && plan.announced > 0 &&
      (plan.announced < minBytes || plan.announced > maxBytes)) {
    DropKeptConnection();
    return DL_IMPROPER_SIZE;
  }

  // A file that cannot be created counts as an improper size; when the
  // folder is at fault (no room, read-only, gone) the dispatcher hears why.
  StagedFile file;
  if (!file.Create(localPath)) {
    const int error = errno;
    DropKeptConnection();
    return static_cast<int>(DoneWParam(DL_IMPROPER_SIZE, IsFolderFault(error) ? error : 0));
  }
  CompressedBody compressed;
  if (coding != ContentCoding::Identity && !compressed.Open()) {
    const int error = errno;
    DropKeptConnection();
    file.Discard();
    m_strReason = std::string("no room for the compressed answer: ") + std::strerror(error);
    return DL_CUT;
  }
  int writeError = 0;
  const BodyEnd end = ReceiveBody(m_Connection, coding == ContentCoding::Identity ? file.Fd() : compressed.Fd(), plan,
                                  {m_hWndOwner, m_nTaskId.load()}, cancel, writeError);

  if (end == BodyEnd::Complete && secure && answer.Done() && answer.Framing().AllowsReuse()) {
    m_strKeptServer = server;
    m_tKeptSince = Clock::now();
  } else {
    DropKeptConnection();
  }
  switch (end) {
    case BodyEnd::Oversize:
      // As with an announced oversize: no file is left behind.
      file.Discard();
      return DL_IMPROPER_SIZE;
    case BodyEnd::WriteFailed:
      // A picture the disk could not take is no picture: nothing of it stays.
      file.Discard();
      return static_cast<int>(DoneWParam(DL_CUT, writeError));
    default:
      break;
  }
  bool complete = end == BodyEnd::Complete;
  if (coding != ContentCoding::Identity) {
    uint64_t decoded = 0;
    const DecodeEnd decodeEnd = DecodeFile(compressed.Fd(), file.Fd(), coding, maxBytes, decoded);
    const int decodeError = errno;
    switch (decodeEnd) {
      case DecodeEnd::Complete:
        break;
      case DecodeEnd::Truncated:
        // Like a body cut by the network: what it held is kept for a later try.
        if (complete) m_strReason = "the compressed answer ends early";
        complete = false;
        break;
      case DecodeEnd::Oversize:
        file.Discard();
        m_strReason = "larger than the " + std::to_string(maxBytes / 1024) + " KB limit once decompressed";
        return DL_IMPROPER_SIZE;
      case DecodeEnd::WriteFailed:
        file.Discard();
        return static_cast<int>(DoneWParam(DL_CUT, decodeError != 0 ? decodeError : EIO));
      case DecodeEnd::Corrupt:
      case DecodeEnd::ReadFailed:
        file.Discard();
        m_strReason = std::string("the answer's ") + (coding == ContentCoding::Gzip ? "gzip" : "deflate") +
                      " compression does not decode";
        return DL_NETWORK_ERROR;
    }
    if (complete && decoded < minBytes) {
      file.Discard();
      m_strReason = "smaller than the " + std::to_string(minBytes / 1024) + " KB minimum once decompressed";
      return DL_IMPROPER_SIZE;
    }
  }
  // A picture cut by the network (shorter than announced, a failed or
  // timed-out receive, a stall) or by the user keeps its part for a later try.
  if (!file.Keep()) return static_cast<int>(DoneWParam(DL_CUT, errno != 0 ? errno : EIO));
  return complete ? DL_OK : DL_CUT;
}

int DownloadWorker::Run() {
  ThreadMessage msg;
  for (;;) {
    ThreadMessageQueue::Taken taken;
    if (m_strKeptServer.empty()) {
      taken = GetMessage(msg) ? ThreadMessageQueue::Taken::Message : ThreadMessageQueue::Taken::Quit;
    } else {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_tKeptSince);
      taken = GetMessageWithin(msg, std::max(std::chrono::milliseconds(0), KEPT_IDLE_LIMIT - idle));
    }
    if (taken == ThreadMessageQueue::Taken::Quit) break;
    if (taken == ThreadMessageQueue::Taken::Nothing) {
      DropKeptConnection();
      continue;
    }
    if (msg.message != WM_DOWNLOAD_START || msg.lParam == 0 || msg.wParam >= TASK_LANES) continue;
    // The record stays the frame's: read it and give it its reason, never
    // change anything else of it or keep it.
    auto* task = reinterpret_cast<PictureTask*>(msg.lParam);
    m_nTaskId = task->m_nId;
    m_nLane = static_cast<int>(msg.wParam);
    // A task cut while it waited in the queue ends without a connection.
    const int result = m_bCancel[msg.wParam] != 0
                           ? DL_CUT
                           : Download(std::string(task->Url()).c_str(), std::string(task->LocalPath()).c_str(),
                                      task->m_strPage);
    if (result != DL_OK) task->m_strReason = std::move(m_strReason);
    PostMessageTo(m_hWndOwner, WM_DOWNLOAD_DONE, static_cast<uintptr_t>(result), msg.lParam);
  }
  // A TLS connection's state is its thread's (the sessions it keeps): a kept
  // one ends here, before the thread does.
  DropKeptConnection();
  return 0;
}
