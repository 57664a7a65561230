#include "net/DownloadWorker.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "core/BoundedText.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/ContentDecoding.h"
#include "net/PictureType.h"
#include "net/PictureDimensions.h"
#include "net/ProxyConfig.h"
#include "net/Redirection.h"
#include "net/RefererPolicy.h"
#include "net/RefusedAnswer.h"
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
// The size lines and line ends of a chunked body may take this many bytes
// more than the picture itself: real servers spend a few bytes per chunk of
// kilobytes, while tiny chunks with long extensions would make a picture of
// the largest size cost gigabytes.
constexpr uint64_t CHUNK_FRAMING_ALLOWANCE = 64 * 1024;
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

// The 5-second time-out is per wait: a server that sends a byte every few
// seconds would never meet it and could hold a worker for hours. So besides
// it, an answer (header and body) must bring STALL_MIN_BYTES within every
// STALL_WINDOW, about 1 kbit/s, counted from where the last such share was
// complete; less counts as stalled and ends like the time-out. Every receive
// waits no later than the moment the share is due, and only bytes of the
// answer count: over TLS the readable ones, so a record trickled a byte at a
// time below TLS counts nothing until it is whole. Slow but moving links
// pass; a picture of the largest allowed size still ends within a bounded
// time.
constexpr auto STALL_WINDOW = std::chrono::seconds(30);
constexpr uint64_t STALL_MIN_BYTES = 4096;
constexpr const char* STALL_REASON = "stalled: less than 4 KiB in 30 s";

class StallGuard {
 public:
  // The deadline of every receive until the share is complete.
  Clock::time_point Deadline() const { return m_tShareStart + STALL_WINDOW; }
  // Counts n bytes that arrived; a complete share starts the next one.
  void Arrived(size_t n) {
    m_nBytes += n;
    if (m_nBytes < STALL_MIN_BYTES) return;
    m_tShareStart = Clock::now();
    m_nBytes = 0;
  }
  // Whether a receive that brought nothing ran into the deadline.
  bool Stalled() const { return Clock::now() >= Deadline(); }

 private:
  Clock::time_point m_tShareStart = Clock::now();
  uint64_t m_nBytes = 0;
};

// Why a receive that brought nothing failed, in words.
std::string ReceiveFailure(const TcpConnection& connection, const StallGuard& stall) {
  if (stall.Stalled()) return STALL_REASON;
  if (connection.TimedOut()) return "no answer for 5 s";
  return std::strerror(errno != 0 ? errno : EIO);
}

// Reads the response header up to and including its empty line, skipping
// the interim (1xx) answers before the final one. A connection that may be
// kept leaves its body where it is (the body's framing is read from the
// stream): each round peeks at what has arrived, finds how much of it is
// header, and takes exactly that. Plain http takes what has arrived, so what
// came with the header is given back to the connection as the body's start:
// a small picture often arrives whole with its header, in one receive.
// DL_OK once the final header is whole. A header that does not end is never
// a body's start: the server closing or failing inside it, a header running
// past HEADER_BYTE_LIMIT or too many interim answers give DL_NETWORK_ERROR;
// the time-out or a stall gives DL_CUT once an accepted status line has come
// (the body would have been cut), DL_NETWORK_ERROR before; the cancel flag
// between rounds or ending a wait gives DL_CUT (a server trickling its header
// must not hold Pause or the program's exit). reason says why it failed.
int ReadResponseHeader(TcpConnection& connection, ResponseHeader& answer, StallGuard& stall,
                       const std::atomic<uint8_t>& cancel, std::string& reason) {
  char scratch[HEADER_READ_SIZE];
  const bool takeBody = !connection.IsSecure();
  for (;;) {
    while (!answer.Done()) {
      if (cancel != 0) return DL_CUT;
      if (answer.Room() == 0) {
        reason = "answer header too long";
        return DL_NETWORK_ERROR;
      }
      const size_t room = std::min(sizeof scratch, answer.Room());
      ssize_t taken;
      if (takeBody) {
        taken = connection.Receive(scratch, room, stall.Deadline());
      } else {
        taken = connection.Peek(scratch, std::min(room, HEADER_PEEK_SIZE), stall.Deadline());
        if (taken > 0)
          taken = connection.Receive(scratch, answer.HeaderPart(scratch, static_cast<size_t>(taken)), stall.Deadline());
      }
      if (taken == 0) {
        reason = "answer header cut";
        return DL_NETWORK_ERROR;
      }
      if (taken < 0) {
        if (cancel != 0) return DL_CUT;
        reason = ReceiveFailure(connection, stall);
        const int status = CheckStatusLine(answer.Text());
        return connection.TimedOut() && (status == 2 || status == 3) ? DL_CUT : DL_NETWORK_ERROR;
      }
      const size_t headerBytes = answer.Take(scratch, static_cast<size_t>(taken));
      if (answer.Done() && static_cast<size_t>(taken) > headerBytes)
        connection.Unread(scratch + headerBytes, static_cast<size_t>(taken) - headerBytes);
      stall.Arrived(static_cast<size_t>(taken));
    }
    if (!IsInterimStatus(answer.Text())) return DL_OK;
    if (!answer.NextAfterInterim()) {
      reason = "too many interim answers";
      return DL_NETWORK_ERROR;
    }
  }
}

intptr_t Percent(uint64_t received, uint64_t announced) {
  if (announced == 0) return 50;
  // A body longer than announced still shows as complete, never beyond.
  if (received >= announced) return 100;
  return static_cast<intptr_t>(received * 100 / announced);
}

// How a line of a chunked body's framing was read.
enum class FramingLine { Read, TooLong, Closed, Failed };

// One line of a chunked body's framing, without its line end.
FramingLine ReadFramingLine(TcpConnection& connection, std::string& line, size_t limit, StallGuard& stall) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t n = connection.Receive(&c, 1, stall.Deadline());
    if (n == 0) return FramingLine::Closed;
    if (n < 0) return FramingLine::Failed;
    stall.Arrived(1);
    if (c == '\n') break;
    if (line.size() == limit) return FramingLine::TooLong;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return FramingLine::Read;
}

// How a body is to be read, from its answer's header.
struct BodyPlan {
  ResponseFraming::Body framing = ResponseFraming::Body::UntilClose;
  uint64_t length = 0;     // the body's, for framing Length
  uint64_t announced = 0;  // as the design's rule reads it: the progress's base, 0 for none
  uint32_t maxBytes = 0;
  DimensionCheck* dimensions = nullptr;  // when the user limits width or height
};

enum class BodyEnd { Continue, Complete, Short, Failed, WriteFailed, Oversize, OutsideDimensions, Cancelled };

// Where the progress of a body goes.
struct ProgressTarget {
  WindowHandle owner;
  int32_t taskId;
};

// The body from its connection into its file, as the answer frames it: up to
// the server's close for plain http and for an https answer without a known
// end, else exactly the announced length or the chunks. Every byte written
// goes through here. A body the file could not take ends as WriteFailed, with
// the system's reason in writeError; a body the network ended early (Short,
// Failed) says why in reason.
BodyEnd ReceiveBody(TcpConnection& connection, int file, const BodyPlan& plan, const ProgressTarget& progress,
                    const std::atomic<uint8_t>& cancel, int& writeError, std::string& reason) {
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
    const ssize_t n = connection.ReceiveInto(file, static_cast<size_t>(size), stall.Deadline());
    if (n > 0) {
      received += static_cast<uint64_t>(n);
      stall.Arrived(static_cast<size_t>(n));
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
  // The end of a body whose server closed before the body did, or whose
  // connection a pause or the program's exit closed.
  auto cut = [&reason, &cancel]() {
    if (cancel != 0) return BodyEnd::Cancelled;
    reason = "connection closed before the picture ended";
    return BodyEnd::Short;
  };
  auto badFraming = [&reason]() {
    reason = "bad chunked framing";
    return BodyEnd::Failed;
  };
  // What a receive that brought nothing more means, or Continue.
  auto judge = [&](ssize_t n) -> BodyEnd {
    if (n == TcpConnection::WRITE_FAILED) {
      writeError = errno != 0 ? errno : EIO;
      return BodyEnd::WriteFailed;
    }
    if (n < 0) {
      // A pause or the program's exit ends the wait: nothing went wrong.
      if (cancel != 0) return BodyEnd::Cancelled;
      reason = ReceiveFailure(connection, stall);
      return BodyEnd::Failed;
    }
    if (received > plan.maxBytes) return BodyEnd::Oversize;
    if (plan.dimensions && !plan.dimensions->Passes(file, received, false)) return BodyEnd::OutsideDimensions;
    if (cancel != 0) return BodyEnd::Cancelled;
    return BodyEnd::Continue;
  };
  // One line of the chunks' framing into line: Continue, or how the body ends.
  std::string line;
  auto framing = [&](size_t limit) -> BodyEnd {
    switch (ReadFramingLine(connection, line, limit, stall)) {
      case FramingLine::Read:
        return BodyEnd::Continue;
      case FramingLine::Closed:
        return cut();
      case FramingLine::Failed:
        return judge(-1);
      case FramingLine::TooLong:
        break;
    }
    return badFraming();
  };

  switch (plan.framing) {
    case ResponseFraming::Body::UntilClose:
      for (;;) {
        const ssize_t n = take(UINT64_MAX);
        if (n == 0) return plan.announced > 0 && received < plan.announced ? cut() : BodyEnd::Complete;
        if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      }
    case ResponseFraming::Body::Length:
      while (received < plan.length) {
        const ssize_t n = take(plan.length - received);
        if (n == 0) return cut();
        if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      }
      return BodyEnd::Complete;
    case ResponseFraming::Body::Chunked:
      break;
  }

  // The size lines and line ends read so far.
  uint64_t framed = 0;
  for (;;) {
    uint64_t chunk = 0;
    if (const BodyEnd end = framing(CHUNK_LINE_LIMIT); end != BodyEnd::Continue) return end;
    framed += line.size() + 4;
    if (!ParseChunkSize(line, chunk) || framed > CHUNK_FRAMING_ALLOWANCE + received) return badFraming();
    if (cancel != 0) return BodyEnd::Cancelled;
    if (chunk == 0) break;
    for (uint64_t left = chunk; left > 0;) {
      const ssize_t n = take(left);
      if (n == 0) return cut();
      if (const BodyEnd end = judge(n); end != BodyEnd::Continue) return end;
      left -= static_cast<uint64_t>(n);
    }
    // The line end after the chunk's data, nothing else.
    if (const BodyEnd end = framing(2); end != BodyEnd::Continue) return end;
    if (!line.empty()) return badFraming();
  }
  // The trailer: fields up to an empty line, read and dropped.
  for (size_t trailer = 0;; trailer += line.size() + 2) {
    if (trailer > HEADER_BYTE_LIMIT) return badFraming();
    if (const BodyEnd end = framing(HEADER_BYTE_LIMIT); end != BodyEnd::Continue) return end;
    if (line.empty()) return BodyEnd::Complete;
  }
}

// "larger than the 5000 KB limit", "smaller than the 2 KB limit".
std::string SizeLimitReason(bool larger, uint32_t limitBytes) {
  return std::string(larger ? "larger" : "smaller") + " than the " + std::to_string(limitBytes >> 10) + " KB limit";
}

// The first bytes of what was written, for telling what it is.
std::string FirstBytes(int fd) {
  std::string bytes(PICTURE_SNIFF_BYTES, '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

std::string WithoutBrackets(const std::string& host) {
  return host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

// Connects to host (without brackets) on port: with every, to the first of
// its addresses that takes the connection, each but the last given
// ADDRESS_ATTEMPT_LIMIT; else to its first IPv4 address. proxy names a proxy
// in the reason ("proxy 10.0.0.1:3128"); empty for the picture's own server,
// whose reason is the system's text alone ("no such host", "Connection
// refused").
int ConnectHost(TcpConnection& connection, const std::string& host, uint16_t port, bool every,
                const std::atomic<uint8_t>& cancel, const std::string& proxy, std::string& reason) {
  std::string error;
  const std::vector<sockaddr_storage> addresses = DownloadWorker::ResolveHost(host.c_str(), port, every, error);
  if (addresses.empty()) {
    reason = proxy.empty() ? "no such host" : proxy + " does not resolve: " + error;
    return DL_NETWORK_ERROR;
  }
  const int result = connection.ConnectAny(addresses, cancel, ADDRESS_ATTEMPT_LIMIT);
  if (result == DL_OK || result == DL_CUT) return result;
  const int errorNumber = connection.ConnectError();
  if (proxy.empty()) {
    if (errorNumber != 0) reason = std::strerror(errorNumber);
    return result;
  }
  const std::string cause = errorNumber != 0 ? std::strerror(errorNumber) : "no connection";
  reason = addresses.size() > 1 ? "no address of " + proxy + " connects: " + cause : proxy + " cannot be reached: " + cause;
  return result;
}

// Whether the head of an answer has a status line of the 2xx kind.
bool IsSuccessStatus(std::string_view head) {
  const int status = StatusCode(head);
  return head.compare(0, 5, "HTTP/") == 0 && status >= 200 && status <= 299;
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
    if (taken == HEADER_BYTE_LIMIT || connection.Receive(&c, 1, stall.Deadline()) != 1) {
      if (cancel != 0) return DL_CUT;
      reason = name + " did not answer the tunnel request";
      connection.Close();
      return DL_NETWORK_ERROR;
    }
    stall.Arrived(1);
    end.Feed(&c, 1);
    if (head.size() < HEADER_TEXT_SIZE) head += c;
  }
  if (IsSuccessStatus(head)) return DL_OK;
  reason = name + " refused: " + StatusReason(head);
  connection.Close();
  return DL_NETWORK_ERROR;
}

// One request for address, on the connection kept for its server when it is
// still open, else on a new one (through the proxy the environment names for
// it, if any), up to the end of the answer's header: DL_OK with the header in
// answer (the body follows on the connection) and server "host:port" for https
// (empty for plain http), or the result code of what went wrong, with why in
// reason where the answer, the server or the proxy was at fault (and for a
// plain proxy's own refusal, 407, with DL_OK). keptServer names the server the
// connection is kept for; it is empty from here on until the answer's body has
// been read and allows reuse.
int OpenResponse(const std::string& address, TcpConnection& connection, std::string& keptServer, ResponseHeader& answer,
                 std::string& server, const std::atomic<uint8_t>& cancel, const RequestOptions& options,
                 std::string& reason) {
  SplitUrl parts;
  if (!ParseUrl(address, parts)) {
    reason = "not a web address";
    return DL_NETWORK_ERROR;
  }

  char szHost[HOST_BUFFER_SIZE] = {};
  if (!CopyBounded(szHost, parts.host)) return DL_NETWORK_ERROR;

  // Any other scheme is asked over plain HTTP, as ever; https never is.
  const bool secure = parts.scheme == "https";
  server = secure ? ServerName(parts.host, parts.port) : std::string();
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
                                    : ConnectHost(connection, host, parts.port, options.modern, cancel, {}, reason);
      if (connected != DL_OK) return connected;
      if (secure && proxied)
        if (const int tunnel = OpenTunnel(connection, parts, proxy, options, cancel, reason); tunnel != DL_OK)
          return tunnel;
      if (secure) {
        if (const int secured = connection.StartTls(host.c_str(), cancel); secured != DL_OK) {
          if (secured == DL_NETWORK_ERROR) reason = "secure connection failed (TLS handshake or certificate)";
          return secured;
        }
      }
    }
    StallGuard stall;
    const bool sent = connection.SendAll(request);
    const int result = sent ? ReadResponseHeader(connection, answer, stall, cancel, reason) : DL_NETWORK_ERROR;
    // The server may close a kept connection just as the request goes out.
    // When nothing at all came back, the request is asked once more on a new
    // connection; never after a byte of the answer, never a second time.
    if (reused && answer.Bytes() == 0 && cancel == 0 &&
        (!sent || (result == DL_NETWORK_ERROR && !connection.TimedOut()))) {
      connection.Close();
      answer = ResponseHeader{};
      reason.clear();
      reused = false;
      continue;
    }
    // Through a plain proxy its own refusal comes where the server's answer
    // would: 407 can only be the proxy's.
    if (result == DL_OK && proxied && !secure && StatusCode(answer.Text()) == 407)
      reason = "proxy " + proxy.name + " refused: " + StatusReason(answer.Text());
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

void DownloadWorker::DropKeptConnection() {
  m_Connection.Close();
  m_strKeptServer.clear();
}

void DownloadWorker::SetUserAgent(std::string_view agent) {
  const std::lock_guard<std::mutex> lock(m_agentLock);
  if (m_strUserAgent != agent) m_strUserAgent = agent;
}

int DownloadWorker::Download(const char* url, const PictureTarget& target, std::string_view page) {
  m_strReason.clear();
  m_strSavedPath.clear();
  m_bRetryLater = false;
  m_nRetryAfterMs = -1;
  if (!url) return DL_NETWORK_ERROR;
  const std::atomic<uint8_t>& cancel = m_bCancel[static_cast<size_t>(m_nLane)];
  const uint32_t minBytes = m_nMinBytes;
  const uint32_t maxBytes = m_nMaxBytes;
  const bool followRedirects = m_bFollowRedirects;
  const DimensionLimits limits{m_nMinWidth, m_nMinHeight, m_nMaxWidth, m_nMaxHeight};
  RequestOptions options;
  options.modern = m_bModernPictures;
  options.page = page;
  {
    const std::lock_guard<std::mutex> lock(m_agentLock);
    options.userAgent = m_strUserAgent.empty() ? DefaultUserAgent() : m_strUserAgent;
  }

  // A file that cannot be created counts as an improper size; only when the
  // folder or its disk is at fault (no room, read-only, gone) does the
  // dispatcher hear why, to hold the tasks that would fail the same way.
  const std::string planned = target.Path(PATH_BUFFER_SIZE - 1);
  auto cannotCreate = [&](int error) {
    m_strReason = "cannot create " + (planned.empty() ? target.Folder() + "/" + target.file.Whole() : planned) +
                  ": " + std::strerror(error);
    return static_cast<int>(DoneWParam(DL_IMPROPER_SIZE, IsFolderFault(error) ? error : 0));
  };
  // A name that cannot fit is known before the server is asked.
  if (planned.empty()) return cannotCreate(ENAMETOOLONG);

  // The task keeps its own address and file whatever address answers at last.
  ResponseHeader answer;
  std::string server;
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (const int opened =
            OpenResponse(address, m_Connection, m_strKeptServer, answer, server, cancel, options, m_strReason);
        opened != DL_OK) {
      DropKeptConnection();
      if (m_strReason.empty() && opened == DL_NETWORK_ERROR)
        m_strReason = answer.Bytes() == 0 ? "no answer from the server" : "unreadable answer header";
      return opened;
    }
    const int status = CheckStatusLine(answer.Text());
    if (status == 2 || status == 3) break;
    // The body of a refused answer is never read: its connection goes with it.
    DropKeptConnection();
    // A plain proxy's own refusal has said so already.
    if (m_strReason.empty()) m_strReason = StatusReason(answer.Text());
    if (m_strReason.empty()) m_strReason = "no status line in the answer";
    if (IsRateLimitStatus(StatusCode(answer.Text()))) {
      m_bRetryLater = true;
      m_nRetryAfterMs = RetryAfterMs(answer.RetryAfter(), std::time(nullptr));
    }
    std::string next;
    const bool redirected = RedirectionStatus(answer.Text()) != 0;
    if (hop == MAX_REDIRECTIONS && redirected) m_strReason += ", too many redirections";
    if (!followRedirects || hop == MAX_REDIRECTIONS || !redirected || !NextAddress(address, answer.Location(), next))
      return DL_NETWORK_ERROR;
    m_strReason.clear();
    address = std::move(next);
    // Only a redirection pays for a second answer: most pictures build one.
    answer = ResponseHeader{};
  }

  // A body whose framing cannot be read could only be guessed at: its bytes
  // might be the framing's.
  if (answer.Framing().Unreadable()) {
    DropKeptConnection();
    m_strReason = "Transfer-Encoding too long";
    return DL_NETWORK_ERROR;
  }
  BodyPlan plan;
  plan.maxBytes = maxBytes;
  // Plain http reads up to the close it asked for, unless the answer comes in
  // chunks: their framing is never the picture's. A connection that may be
  // kept must stop exactly where the body ends.
  const bool secure = !server.empty();
  const ResponseFraming::Body framing = answer.Framing().BodyEnd();
  plan.framing = secure || framing == ResponseFraming::Body::Chunked ? framing : ResponseFraming::Body::UntilClose;
  plan.length = answer.Framing().Length();
  // Chunks make any length the header announces void.
  plan.announced = framing == ResponseFraming::Body::Chunked ? 0 : ParseContentLength(answer.Text());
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
    m_strReason = SizeLimitReason(plan.announced > maxBytes, plan.announced > maxBytes ? maxBytes : minBytes);
    return DL_IMPROPER_SIZE;
  }

  StagedFile file;
  if (!file.Create(target.folder, target.pageFolder)) {
    const int error = errno;
    DropKeptConnection();
    return cannotCreate(error);
  }
  CompressedBody compressed;
  if (coding != ContentCoding::Identity && !compressed.Open()) {
    const int error = errno;
    DropKeptConnection();
    file.Discard();
    m_strReason = std::string("no room for the compressed answer: ") + std::strerror(error);
    return DL_CUT;
  }
  // The dimensions of a compressed body are read once it is decoded.
  DimensionCheck dimensions(limits);
  if (limits.Any() && coding == ContentCoding::Identity) plan.dimensions = &dimensions;
  int writeError = 0;
  BodyEnd end = ReceiveBody(m_Connection, coding == ContentCoding::Identity ? file.Fd() : compressed.Fd(), plan,
                            {m_hWndOwner, m_nTaskId.load()}, cancel, writeError, m_strReason);
  // A header longer than the first look is read once the whole picture is in.
  if (end == BodyEnd::Complete && plan.dimensions && !dimensions.Passes(file.Fd(), 0, true))
    end = BodyEnd::OutsideDimensions;

  if (end == BodyEnd::Complete && secure && answer.Framing().AllowsReuse()) {
    m_strKeptServer = server;
    m_tKeptSince = Clock::now();
  } else {
    DropKeptConnection();
  }
  switch (end) {
    case BodyEnd::Oversize:
      // As with an announced oversize: no file is left behind.
      file.Discard();
      m_strReason = SizeLimitReason(true, maxBytes);
      return DL_IMPROPER_SIZE;
    case BodyEnd::OutsideDimensions:
      file.Discard();
      m_strReason = dimensions.Refusal();
      return DL_IMPROPER_SIZE;
    case BodyEnd::WriteFailed:
      // A picture the disk could not take is no picture: nothing of it stays.
      file.Discard();
      m_strReason = "cannot write " + planned + ": " + std::strerror(writeError);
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
      case DecodeEnd::WriteFailed: {
        const int error = decodeError != 0 ? decodeError : EIO;
        file.Discard();
        m_strReason = "cannot write " + planned + ": " + std::strerror(error);
        return static_cast<int>(DoneWParam(DL_CUT, error));
      }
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
    if (complete && limits.Any() && !dimensions.Passes(file.Fd(), 0, true)) {
      file.Discard();
      m_strReason = dimensions.Refusal();
      return DL_IMPROPER_SIZE;
    }
  }
  LocalFileName name = target.file;
  if (m_bModernPictures) {
    // A login page, a soft 404 or an "upgrade your browser" page is no
    // picture, whatever name it came under.
    const std::string type = MediaTypeOf(answer.ContentType());
    const std::string first = FirstBytes(file.Fd());
    if (std::string why = NotAPictureReason(type, first); !why.empty()) {
      file.Discard();
      m_strReason = std::move(why);
      return DL_NETWORK_ERROR;
    }
    if (!name.HasPictureExtension()) {
      std::string_view extension = PictureExtensionOfBytes(first);
      if (extension.empty()) extension = PictureExtensionOfType(type);
      if (!extension.empty()) name.extension = extension;
    }
  }
  // A picture cut by the network (shorter than announced, a failed or
  // timed-out receive, a stall) or by the user keeps its part for a later try.
  const std::string folder = target.Folder();
  std::string kept;
  const bool named = file.Keep(
      [&](int step) {
        const std::string path = JoinOutputPath(folder, name, PATH_BUFFER_SIZE - 1, step);
        return path.empty() ? path : path.substr(path.rfind('/') + 1);
      },
      kept);
  if (!named) {
    const int error = errno != 0 ? errno : EIO;
    if (!IsFolderFault(error)) return cannotCreate(error);
    m_strReason = "cannot create " + planned + ": " + std::strerror(error);
    return static_cast<int>(DoneWParam(DL_CUT, error));
  }
  m_strSavedPath = file.PathOf(kept);
  if (end == BodyEnd::Short && m_strReason.empty()) m_strReason = "the server closed the connection before the end";
  if (end == BodyEnd::Failed && m_strReason.empty()) m_strReason = "the connection failed, timed out or stalled";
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
    m_strSavedPath.clear();
    const int result = m_bCancel[msg.wParam] != 0
                           ? DL_CUT
                           : Download(std::string(task->Url()).c_str(), task->m_Target, task->m_strPage);
    if (result != DL_OK) {
      task->m_strReason = std::move(m_strReason);
      task->m_bRetryLater = m_bRetryLater;
      task->m_nRetryAfterMs = m_nRetryAfterMs;
    }
    task->m_strSavedPath = std::move(m_strSavedPath);
    PostMessageTo(m_hWndOwner, WM_DOWNLOAD_DONE, static_cast<uintptr_t>(result), msg.lParam);
  }
  // A TLS connection's state is its thread's (the sessions it keeps): a kept
  // one ends here, before the thread does.
  DropKeptConnection();
  return 0;
}
