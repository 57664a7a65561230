#include "net/PageWorker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "core/AsciiCase.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "net/PageHeader.h"
#include "net/RefusedAnswer.h"
#include "net/UserAgent.h"
#include "platform/PictureMessage.h"
#include "platform/UrlEncoding.h"
#include "platform/UrlSplitter.h"

namespace {

#ifdef CURL_WRITEFUNC_ERROR
constexpr size_t kStopTransfer = CURL_WRITEFUNC_ERROR;
#else
constexpr size_t kStopTransfer = 0;
#endif

// The system HTTP client gives up on a silent server after about a minute;
// without that a stalled page would hold the crawl queue and shutdown forever.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStalledSeconds = 60;
// A redirection loop must end; this is libcurl's own later default.
constexpr long kMaxRedirections = 30;

}  // namespace

void FreePageReportParam(intptr_t lParam) { delete reinterpret_cast<PageReport*>(lParam); }

PageWorker::PageWorker() {
  // libcurl's global set-up is not thread-safe: done once, before any thread
  // of ours can use it.
  static std::once_flag s_curlReady;
  std::call_once(s_curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PageWorker::~PageWorker() { Stop(); }

void PageWorker::Stop() {
  if (!IsRunning()) return;
  m_bGiveUp = true;
  WorkerThread::Stop();
  m_bGiveUp = false;
  m_Scanner.ClearRecentPictures();
}

// libcurl calls this about once a second and whenever data moves.
int PageWorker::OnProgress(void* worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<PageWorker*>(worker)->m_bGiveUp ? 1 : 0;
}

int PageWorker::Run() {
  ThreadMessage msg;
  while (GetMessage(msg)) {
    if (msg.message != WM_PAGE_FETCH) continue;
    m_szPageUrl[sizeof(m_szPageUrl) - 1] = 0;
    FetchPage(m_szPageUrl);
    PostMessageTo(m_hWndOwner, WM_PAGE_QUEUE, 0, 1);
  }
  return 0;
}

void PageWorker::FetchPage(const char* pageUrl) {
  m_Scanner.m_hWndOwner = m_hWndOwner;
  m_Scanner.m_bModernPictures = m_bModernPictures;
  m_Scanner.m_bLinkedPictures = m_bLinkedPictures;
  if (!m_Scanner.ComputeBaseUrl(pageUrl)) {
    Report({pageUrl, "not an http or https address"}, 0);
    return;
  }
  m_Scanner.BeginPage();

  // Text without a scheme and host cannot be opened (libcurl would guess one).
  const std::string_view page(pageUrl);
  UrlViews parts;
  if (!SplitUrlViews(page, parts)) {
    Report({pageUrl, "not a web address"}, 0);
    return;
  }
  // libcurl refuses an address with a space or another byte that cannot stand
  // in a URL, where the system client cleaned it: the path and query go out
  // encoded, as the picture workers send theirs. The scanner keeps the address
  // as given, for the base and for a page that is itself a picture.
  const size_t objectStart = parts.object.empty() ? page.size() : static_cast<size_t>(parts.object.data() - pageUrl);
  const std::string address = std::string(page.substr(0, objectStart)) + EncodeUrlBytes(page.substr(objectStart));

  CURL* curl = curl_easy_init();
  if (!curl) {
    Report({pageUrl, "the HTTP library could not start"}, 0);
    return;
  }

  Fetch fetch{this, curl, pageUrl};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  const std::string agent = m_bModernPictures ? ChooseUserAgent(m_strUserAgent) : PLAIN_PAGE_USER_AGENT;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // The proxy is libcurl's choice from http_proxy, https_proxy, all_proxy and
  // no_proxy, as the picture workers read them.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirections);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &PageWorker::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetch);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  // OpenSSL's own variables for another trust store count here as they do
  // for the picture workers.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
    curl_easy_setopt(curl, CURLOPT_CAPATH, folder);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &PageWorker::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &PageWorker::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

  const CURLcode result = curl_easy_perform(curl);
  // A complete response without a body still counts: it may be a picture.
  if (!fetch.decided && result == CURLE_OK) Decide(fetch);
  // A transfer that broke off part-way still has its bytes so far scanned.
  if (fetch.scanning) m_Scanner.Finish();

  // A page given up on the user's word is not a failure to tell.
  if (!m_bGiveUp) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (std::string reason = FailureReason(fetch, result, errorText); !reason.empty())
      Report({pageUrl, std::move(reason)}, status);
    else if (fetch.scanning && m_Scanner.Offered() == 0 && m_Scanner.SkippedRecent() > 0)
      Report({pageUrl, {}, m_Scanner.SkippedRecent()}, status);
  }
  curl_easy_cleanup(curl);
}

std::string PageWorker::FinalAddress(const Fetch& fetch) {
  char* final = nullptr;
  if (curl_easy_getinfo(fetch.curl, CURLINFO_EFFECTIVE_URL, &final) == CURLE_OK && final && *final) return final;
  return fetch.pageUrl;
}

std::string PageWorker::FailureReason(const Fetch& fetch, CURLcode result, const char* errorText) {
  if (!fetch.refusal.empty()) return fetch.refusal;
  // Read, at least in part (pictures found before a break stay posted), or a picture.
  if (fetch.decided) return {};
  switch (result) {
    case CURLE_OK:
      return {};
    case CURLE_COULDNT_RESOLVE_HOST:
      return "no such host";
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out";
    case CURLE_COULDNT_CONNECT: {
      long error = 0;
      if (curl_easy_getinfo(fetch.curl, CURLINFO_OS_ERRNO, &error) == CURLE_OK && error != 0)
        return std::strerror(static_cast<int>(error));
      break;
    }
    default:
      break;
  }
  // libcurl's own words name the certificate or handshake problem.
  return *errorText ? std::string(errorText) : std::string(curl_easy_strerror(result));
}

void PageWorker::Report(PageReport report, long status) {
  PostMessageTo(m_hWndOwner, WM_PAGE_REPORT, static_cast<uintptr_t>(status > 0 ? status : 0),
                reinterpret_cast<intptr_t>(new PageReport(std::move(report))), &FreePageReportParam);
}

bool PageWorker::Decide(Fetch& fetch) {
  fetch.decided = true;
  long status = 0;
  if (curl_easy_getinfo(fetch.curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    fetch.refusal = "no status in the answer";
    return false;
  }
  if (status != 200 && status != 302) {
    fetch.refusal = fetch.statusLine;
    if (fetch.refusal.empty()) fetch.refusal = "status " + std::to_string(status);
    return false;
  }

  char* type = nullptr;
  if (curl_easy_getinfo(fetch.curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type &&
      std::strstr(type, "image")) {
    // The address is itself a picture; it does not pass the duplicate list.
    std::unique_ptr<PictureTask> task = MakePictureTask(fetch.pageUrl);
    if (task) task->m_strPage = FinalAddress(fetch);
    PostPictureFound(m_hWndOwner, 1, std::move(task));
    return false;
  }
  // The page's pictures name where they were found as the browser would:
  // the address that answered, after any redirection.
  m_Scanner.m_strPage = FinalAddress(fetch);
  fetch.scanning = true;
  return true;
}

// Each header line of each response, redirections included.
size_t PageWorker::OnHeader(char* data, size_t size, size_t count, void* userData) {
  Fetch& fetch = *static_cast<Fetch*>(userData);
  const size_t total = size * count;
  const std::string_view line(data, total);
  if (StartsWithFolded(line, "HTTP/")) fetch.statusLine = StatusReason(line);
  const auto address = [&fetch]() -> std::string_view {
    char* current = nullptr;
    if (curl_easy_getinfo(fetch.curl, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return {};
    return current;
  };
  if (TakePageHeaderLine(line, fetch.hopStatus, address)) return total;
  fetch.refusal = "sent on from https to plain http";
  return kStopTransfer;
}

// libcurl hands the body over in its own pieces, only those of the final
// response (bodies of followed redirections are skipped by libcurl). The
// first piece means the headers are in: status and type decide whether to
// read on. Each piece goes to the scanner, which scans each full buffer; what
// is left at the end of the transfer is scanned by FetchPage.
size_t PageWorker::OnBody(char* data, size_t size, size_t count, void* userData) {
  Fetch& fetch = *static_cast<Fetch*>(userData);
  PageWorker& worker = *fetch.worker;
  const size_t total = size * count;
  if (!fetch.decided && !worker.Decide(fetch)) return kStopTransfer;
  if (!fetch.scanning) return kStopTransfer;

  return worker.m_Scanner.Feed(data, total) ? total : kStopTransfer;
}
