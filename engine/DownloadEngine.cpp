/*
 * Puts the dispatcher, the crawl queue and the log views behind one Qt object. It turns their
 * callbacks into signals, the workers' posted messages into calls, and menu commands into actions
 * chosen by the current category. Impl holds the parts, and their order of construction matters:
 * the log views are built before the dispatcher that keeps a reference to them. A single-shot
 * timer carries the dispatcher's wake requests back into OnWake.
 */
#include "engine/DownloadEngine.h"

#include <QTimer>

#include "core/Category.h"
#include "engine/CrawlQueue.h"
#include "engine/Dispatcher.h"
#include "engine/LogViews.h"
#include "core/Messages.h"
#include "resources/ResourceIds.h"

struct DownloadEngine::Impl {
  Impl(FrameHost& frameHost, const DownloadSettings& settings, WindowHandle window)
      : host(frameHost), logs(frameHost), dispatcher(frameHost, logs, settings, window), crawl(frameHost, settings, window) {
    // The log views can only be given the dispatcher's history once the dispatcher exists, so this
    // happens in the body and not in the initializer list.
    logs.SetHistory(&dispatcher.History());
  }
  FrameHost& host;
  LogViews logs;
  Dispatcher dispatcher;
  CrawlQueue crawl;
  // Wakes the dispatcher when a server's pause or asked-for wait is over.
  QTimer paceTimer;
};

DownloadEngine::DownloadEngine(FrameHost& host, const DownloadSettings& settings, QObject* parent)
    : QObject(parent), d(new Impl(host, settings, this)) {
  d->dispatcher.SetFaultHandler([this](int error, const std::string& folder) {
    emit localFault(error, QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
  });
  d->crawl.SetReportHandler([this](const PageReport& report) {
    const QByteArray address(report.address.data(), static_cast<qsizetype>(report.address.size()));
    // A report with a reason is a page that failed; one with an empty reason is a page passed
    // over, and skippedRecent is its count.
    if (!report.reason.empty())
      emit pageFailed(address, QByteArray(report.reason.data(), static_cast<qsizetype>(report.reason.size())));
    else
      emit pageSkipped(address, static_cast<int>(report.skippedRecent));
  });
  // Single-shot, because each wake request is one moment. Starting the timer again replaces any
  // earlier request, which matches the wake handler's rule.
  d->paceTimer.setSingleShot(true);
  // A precise timer keeps a server's pause of a few seconds from firing late.
  d->paceTimer.setTimerType(Qt::PreciseTimer);
  d->dispatcher.SetWakeHandler([this](std::chrono::milliseconds delay) { d->paceTimer.start(delay); });
  connect(&d->paceTimer, &QTimer::timeout, this, [this] {
    d->dispatcher.OnWake();
    // Waking may have started tasks, so the state is reported as changed.
    emit stateChanged();
  });
}

DownloadEngine::~DownloadEngine() {
  // The workers are stopped and the tasks freed before Impl, which they post into and point at, is
  // deleted.
  Shutdown();
  delete d;
}

void DownloadEngine::StartWorkers() {
  d->dispatcher.StartWorkers();
  d->crawl.StartWorker();
}

void DownloadEngine::CancelAll() { d->dispatcher.CancelAll(); }

size_t DownloadEngine::Abort() {
  // The crawl queue is aborted first, so no new page work starts. Only the dispatcher's dropped
  // tasks are counted in the result.
  d->crawl.Abort();
  return d->dispatcher.Abort();
}

bool DownloadEngine::DownloadsHeld() const { return d->dispatcher.IsHeld(); }

void DownloadEngine::Shutdown() {
  // The timer is stopped first, so no wake arrives during teardown. FreeTasks runs last because it
  // needs the workers to have ended.
  d->paceTimer.stop();
  d->dispatcher.StopWorkers();
  d->crawl.StopWorker();
  g_PageQueue.clear();
  d->dispatcher.FreeTasks();
}

bool DownloadEngine::HasPendingWork() const { return d->dispatcher.HasTasks() || !g_PageQueue.empty(); }

bool DownloadEngine::IsIdle() const {
  // Unlike HasPendingWork, a page in the crawl worker's hands also counts as not idle.
  return !d->dispatcher.HasTasks() && g_PageQueue.empty() && !d->crawl.IsBusy();
}

size_t DownloadEngine::TaskCount() const { return d->dispatcher.TaskCount(); }
int DownloadEngine::Downloaded() const { return d->dispatcher.Downloaded(); }
int DownloadEngine::Failed() const { return d->dispatcher.Failed(); }
int DownloadEngine::Skipped() const { return d->dispatcher.Skipped(); }
bool DownloadEngine::DeleteDayLog(const std::string& path) { return d->dispatcher.History().DeleteDayLog(path); }

bool DownloadEngine::IsCommandEnabled(int id) const {
  switch (id) {
    case ID_START_DOWNLOAD:
      // In the download list this is enabled only while the downloads are held, and then it only
      // resumes them.
      return g_nCategory == CAT_ERROR_TODAY || g_nCategory == CAT_ERROR_DAY ||
             (g_nCategory == CAT_DOWNLOAD && d->dispatcher.IsHeld());
    case ID_PAUSE_DOWNLOAD:
      return g_nCategory == CAT_DOWNLOAD;
    case ID_DELETE:
      return true;
    default:
      return false;
  }
}

void DownloadEngine::OnCommand(int id) {
  switch (id) {
    case ID_START_DOWNLOAD:
      // Disabled commands return before stateChanged is emitted.
      if (!IsCommandEnabled(id)) return;
      // Starting is the user's word that the disk has room again.
      d->dispatcher.Resume();
      // In the error-log categories, any hold is lifted first, then the selected addresses are
      // queued again.
      if (g_nCategory != CAT_DOWNLOAD) d->dispatcher.RequeueSelected();
      break;
    case ID_PAUSE_DOWNLOAD:
      if (IsCommandEnabled(id)) d->dispatcher.CancelOrRemoveSelected(true);
      break;
    case ID_DELETE:
      // With nothing selected, Delete does nothing and reports no change.
      if (d->host.GetJobList().GetFirstSelectedItem() < 0) return;
      switch (g_nCategory) {
        case CAT_DOWNLOADED_TODAY:
        case CAT_DOWNLOADED_DAY:
        case CAT_ERROR_TODAY:
        case CAT_ERROR_DAY:
          d->logs.DeleteSelected();
          break;
        case CAT_LINKS:
          d->crawl.DeleteSelected();
          break;
        default:
          // Any category not listed above, the download list included, removes the selected rows
          // without logging them.
          d->dispatcher.CancelOrRemoveSelected(false);
          break;
      }
      break;
    default:
      return;
  }
  emit stateChanged();
}

void DownloadEngine::ShowDownloadList() { d->dispatcher.ShowDownloadList(); }
void DownloadEngine::ShowTodaySuccessLog() { d->logs.ShowTodaySuccessLog(); }
void DownloadEngine::ShowTodayErrorLog() { d->logs.ShowTodayErrorLog(); }
void DownloadEngine::ShowSuccessLog(const std::string& fileName) { d->logs.ShowSuccessLog(fileName); }
void DownloadEngine::ShowErrorLog(const std::string& fileName) { d->logs.ShowErrorLog(fileName); }
void DownloadEngine::ShowLinks() { d->crawl.ShowLinks(); }
const std::string& DownloadEngine::CurrentLog() const { return d->logs.CurrentLog(); }

bool DownloadEngine::event(QEvent* e) {
  auto* m = dynamic_cast<WindowMessage*>(e);
  // Events that are not window messages go to QObject unchanged.
  if (!m) return QObject::event(e);
  switch (m->message()) {
    case WM_PICTURE_FOUND:
      d->dispatcher.OnPictureFound(m->wParam(), std::unique_ptr<PictureTask>(
                                                    reinterpret_cast<PictureTask*>(m->TakeLParam())));
      break;
    case WM_DOWNLOAD_PROGRESS:
      d->dispatcher.OnDownloadProgress(static_cast<int32_t>(m->wParam()), static_cast<int>(m->lParam()));
      emit downloadProgress(static_cast<int>(m->wParam()), static_cast<int>(m->lParam()));
      break;
    case WM_DOWNLOAD_DONE: {
      // The result and the local error number are both packed into wParam.
      const int result = DoneResult(m->wParam());
      d->dispatcher.OnDownloadDone(result, DoneLocalError(m->wParam()), reinterpret_cast<PictureTask*>(m->lParam()),
                                   [&](const PictureTask& t) {
        emit downloadEnded(result, QByteArray(t.Url().data(), static_cast<qsizetype>(t.Url().size())),
                           QByteArray(t.LocalPath().data(), static_cast<qsizetype>(t.LocalPath().size())),
                           QByteArray(t.m_strReason.data(), static_cast<qsizetype>(t.m_strReason.size())));
      });
      break;
    }
    case WM_PAGE_QUEUE:
      d->crawl.OnPageQueue(m->lParam());
      break;
    case WM_PAGE_REPORT:
      // The report is owned here and freed after OnPageReport returns.
      if (const std::unique_ptr<PageReport> report(reinterpret_cast<PageReport*>(m->TakeLParam())); report)
        d->crawl.OnPageReport(*report);
      break;
    case WM_DOWNLOADED_INDEX:
      // With no candidate waiting for it nothing changed: a word now would
      // tell the command it is idle before its own first messages are handled.
      if (!d->dispatcher.OnHistoryLoaded(reinterpret_cast<DownloadedIndex*>(m->TakeLParam()))) return true;
      break;
    default:
      return QObject::event(e);
  }
  emit stateChanged();
  return true;
}
