#pragma once
// The one thread that fetches pages (libcurl): a picture response becomes one
// candidate, a page body goes through the PageScanner; every WM_PAGE_FETCH is
// answered with exactly one WM_PAGE_QUEUE (lparam 1).
#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "core/PictureTask.h"
#include "net/PageScanner.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"

// What WM_PAGE_REPORT carries: a page that could not be read (reason set),
// or one whose pictures the recent list all knew (skippedRecent of them).
struct PageReport {
  std::string address;
  std::string reason;  // the HTTP status ("404 Not Found") or the system's text; empty when the page was read
  size_t skippedRecent = 0;
};
// Frees a report carried as an lparam that no handler took.
void FreePageReportParam(intptr_t lParam);

class PageWorker : public WorkerThread {
 public:
  PageWorker();
  ~PageWorker() override;

  // Written by the frame only while the worker is idle, before WM_PAGE_FETCH.
  char m_szPageUrl[URL_BUFFER_SIZE] = {};
  // Likewise: srcset and lazy-loading attributes before the src value, and
  // the User-Agent of today's requests instead of the plain "Corvidane".
  bool m_bModernPictures = true;
  // Likewise: the User-Agent setting (ChooseUserAgent picks the one sent).
  std::string m_strUserAgent;
  // Likewise: a thumbnail inside a link to a picture gives the linked picture.
  bool m_bLinkedPictures = true;
  WindowHandle m_hWndOwner = nullptr;

  // Fetches one page and scans it; its effects are the posted candidates.
  void FetchPage(const char* pageUrl);
  // Stops the thread (a page being fetched is given up within about a
  // second) and empties the recent-picture list.
  void Stop();
  // Gives up the page being fetched, and any later one, without stopping the
  // thread: every fetch still ends with its WM_PAGE_QUEUE.
  void GiveUpPages() { m_bGiveUp = true; }

  // The scanner's state (base address, recent pictures), for the frame and tests.
  PageScanner& Scanner() { return m_Scanner; }

 protected:
  int Run() override;

 private:
  // One transfer's state, as seen by libcurl's callbacks.
  struct Fetch {
    PageWorker* worker;
    void* curl;
    const char* pageUrl;
    bool decided = false;   // status and content type looked at
    bool scanning = false;  // the body is a page for the scanner
    long hopStatus = 0;     // status of the response whose header lines are arriving
    std::string statusLine = {};  // that response's status in words ("404 Not Found")
    std::string refusal = {};     // why the worker itself gave the page up, when it did
  };
  // Why the page could not be read, from the transfer's outcome; empty when it was.
  static std::string FailureReason(const Fetch& fetch, CURLcode result, const char* errorText);
  void Report(PageReport report, long status);
  static size_t OnHeader(char* data, size_t size, size_t count, void* fetch);
  static size_t OnBody(char* data, size_t size, size_t count, void* fetch);
  static int OnProgress(void* worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  // Looks at the final response's status and content type; false when the
  // body is not to be read.
  bool Decide(Fetch& fetch);
  // The address that answered the fetch, after its redirections.
  static std::string FinalAddress(const Fetch& fetch);

  PageScanner m_Scanner;
  // The page in hand is not awaited: the program is closing or the run was cut short.
  std::atomic<bool> m_bGiveUp{false};
};
