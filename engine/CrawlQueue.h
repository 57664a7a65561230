#pragma once
// The queue of page addresses waiting to be searched for pictures, and the
// frame's side of the one page worker that searches them one at a time.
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
  void ShowLinks();
  // Delete in the Links category: the selected waiting addresses leave the queue.
  void DeleteSelected();
  bool IsBusy() const { return m_bPageBusy != 0; }

 private:
  FrameHost& m_host;
  const DownloadSettings& m_settings;
  WindowHandle m_hWnd;
  PageWorker m_PageWorker;
  int m_bPageBusy = 0;
  int m_nPageEvents = 0;
};
