#pragma once
// The queue of page addresses waiting to be searched for pictures, and the
// frame's side of the one page worker that searches them one at a time. The
// pages of this run that could not be read stay listed under the waiting
// ones in the Links category, each with its reason, until deleted there.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "engine/DownloadSettings.h"
#include "engine/FrameHost.h"
#include "engine/PageQueue.h"
#include "net/PageWorker.h"

class CrawlQueue {
 public:
  CrawlQueue(FrameHost& host, const DownloadSettings& settings, WindowHandle window)
      : m_host(host), m_settings(settings), m_hWnd(window) {}

  void StartWorker();
  void StopWorker();
  // Ends crawling early: the waiting pages are dropped and the page in hand is given up.
  void Abort();
  void OnPageQueue(intptr_t lParam);
  // WM_PAGE_REPORT: a page that could not be read, or whose pictures were all
  // offered before, is told in the status bar and to the handler; one that
  // could not be read is kept for the Links category.
  using ReportHandler = std::function<void(const PageReport& report)>;
  void SetReportHandler(ReportHandler handler) { m_onReport = std::move(handler); }
  void OnPageReport(const PageReport& report);
  void ShowLinks();
  // Delete in the Links category: the selected waiting addresses leave the
  // queue, the selected failed pages the list.
  void DeleteSelected();
  bool IsBusy() const { return m_bPageBusy != 0; }
  // The status pane's words for a report.
  static std::string ReportText(const PageReport& report);

 private:
  FrameHost& m_host;
  const DownloadSettings& m_settings;
  WindowHandle m_hWnd;
  PageWorker m_PageWorker;
  int m_bPageBusy = 0;
  int m_nPageEvents = 0;
  // The pages of this run that could not be read, oldest first; each row of
  // the Links category shows one with its id as item data (waiting pages 0).
  struct FailedPage {
    int64_t id;
    std::string address;
    std::string reason;
  };
  std::deque<FailedPage> m_FailedPages;
  int64_t m_nLastFailedId = 0;
  ReportHandler m_onReport;
};

// The newest failed pages kept for the Links category; older ones are dropped
// (each was told when it failed).
constexpr size_t FAILED_PAGES_KEPT = 1000;
