/*
 * Feeds queued page addresses to a single page worker, one page at a time, and keeps the pages
 * that could not be read for the Links category. OnPageQueue takes the front address only when no
 * page is in hand. A WM_PAGE_QUEUE with lParam 1 marks the page in hand as finished, so the next
 * one can go. Failed pages get ids counting up from 1, so a Links row's item data tells a failed
 * page (above 0) from a waiting address (0), and DeleteSelected uses that to pick which list to
 * edit.
 */
#include "engine/CrawlQueue.h"

#include <algorithm>
#include <cstdio>

#include "core/Category.h"
#include "engine/JobColumns.h"
#include "core/Messages.h"
#include "core/BoundedText.h"

std::deque<std::string> g_PageQueue;

void CrawlQueue::StartWorker() {
  m_PageWorker.m_hWndOwner = m_hWnd;
  m_PageWorker.Start();
  m_bPageBusy = 0;
}

void CrawlQueue::StopWorker() { m_PageWorker.Stop(); }

void CrawlQueue::Abort() {
  g_PageQueue.clear();
  m_PageWorker.GiveUpPages();
}

void CrawlQueue::OnPageQueue(intptr_t lParam) {
  ++m_nPageEvents;
  char text[64];
  std::snprintf(text, sizeof(text), "Search picture from page:%d", m_nPageEvents);
  m_host.SetPaneText(PANE_PAGE, text);

  // lParam 1 ends the page in hand, as the post below shows; any other value only counts the event
  // and starts a page if none is busy.
  if (lParam == 1) m_bPageBusy = 0;
  if (m_bPageBusy || g_PageQueue.empty()) return;

  const std::string address = std::move(g_PageQueue.front());
  g_PageQueue.pop_front();
  // Busy is set before the copy, so a failed copy leaves it set until its own lParam 1 message
  // clears it and moves the queue on.
  m_bPageBusy = 1;
  if (!CopyBounded(m_PageWorker.m_szPageUrl, address)) {
    // Too long for the worker: never fetched, and the queue moves on as after a failed page.
    PostMessageTo(m_hWnd, WM_PAGE_QUEUE, 0, 1);
    return;
  }
  // The settings are read again for each page, so a change applies from the next page on.
  m_PageWorker.m_bModernPictures = m_settings.modernPictures != 0;
  m_PageWorker.m_strUserAgent = m_settings.userAgent;
  m_PageWorker.m_bLinkedPictures = m_settings.linkedPictures != 0;
  m_PageWorker.PostThreadMessage(WM_PAGE_FETCH, 0, 0);
}

std::string CrawlQueue::ReportText(const PageReport& report) {
  if (!report.reason.empty()) return "Page Error: " + report.reason + ": " + report.address;
  return "Page " + report.address + ": " + std::to_string(report.skippedRecent) +
         " pictures skipped, already found on a page earlier in this run";
}

void CrawlQueue::OnPageReport(const PageReport& report) {
  m_host.ShowMessage(ReportText(report));
  if (!report.reason.empty()) {
    // When full, the oldest entry goes first; the pre-increment makes the first id 1, never 0.
    if (m_FailedPages.size() == FAILED_PAGES_KEPT) m_FailedPages.pop_front();
    m_FailedPages.push_back({++m_nLastFailedId, report.address, report.reason});
  }
  if (m_onReport) m_onReport(report);
}

void CrawlQueue::ShowLinks() {
  if (g_nCategory == CAT_LINKS) return;
  m_host.ClearPicture();
  JobList& list = m_host.GetJobList();
  ClearJobList(list);
  InsertJobColumns(list, CAT_LINKS);
  // The address queued last on top.
  for (auto it = g_PageQueue.rbegin(); it != g_PageQueue.rend(); ++it) {
    const int row = list.InsertItem(list.GetItemCount(), *it, ROW_IMAGE_LINK);
    list.SetItemData(row, 0);
  }
  // Under them the pages that could not be read, the latest first.
  for (auto it = m_FailedPages.rbegin(); it != m_FailedPages.rend(); ++it) {
    const int row = list.InsertItem(list.GetItemCount(), it->address, ROW_IMAGE_NETWORK);
    const std::string reason = "Page Error: " + it->reason;
    list.SetItemText(row, LINKS_REASON_COLUMN, reason);
    list.SetItemTip(row, reason);
    list.SetItemData(row, it->id);
  }
  g_nCategory = CAT_LINKS;
}

void CrawlQueue::DeleteSelected() {
  JobList& list = m_host.GetJobList();
  // Deleting a row changes the selection, so the first selected row is read again until none is
  // left.
  for (int row; (row = list.GetFirstSelectedItem()) >= 0;) {
    const std::string address = list.GetItemText(row, 0);
    const int64_t failed = list.GetItemData(row);
    list.DeleteItem(row);
    if (failed > 0) {
      auto it = std::find_if(m_FailedPages.begin(), m_FailedPages.end(), [&](const auto& f) { return f.id == failed; });
      if (it != m_FailedPages.end()) m_FailedPages.erase(it);
      continue;
    }
    // If the same address waits twice, only its first occurrence leaves the queue.
    auto it = std::find(g_PageQueue.begin(), g_PageQueue.end(), address);
    if (it != g_PageQueue.end()) g_PageQueue.erase(it);
  }
}
