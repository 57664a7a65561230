#pragma once
// Turns picture candidates into downloads: filters, names and queues them,
// hands them to the first free of the ten workers, and logs and counts each
// result before starting the next waiting task.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/DownloadSettings.h"
#include "engine/FrameHost.h"
#include "engine/ServerPace.h"
#include "engine/PictureHistory.h"
#include "core/PictureTask.h"
#include "net/DownloadWorker.h"

class LogViews;

extern int32_t g_nLastTaskId;

// A picture refused by a server that limits its rate (429, 503) is asked
// again at most this often, after the wait the server names or else after
// 2 s, then 4 s, then 8 s; never when the waits would come to more than
// RETRY_TOTAL_MS. Then it fails with the server's answer as its reason.
constexpr int RETRY_LIMIT = 3;
constexpr int64_t RETRY_FIRST_WAIT_MS = 2000;
constexpr int64_t RETRY_TOTAL_MS = 60000;

class Dispatcher {
 public:
  Dispatcher(FrameHost& host, LogViews& logs, const DownloadSettings& settings, WindowHandle window);
  ~Dispatcher();

  // Starts the ten workers, all posting to the window; a worker that cannot
  // start keeps its slot busy for good.
  void StartWorkers();
  void CancelAll();
  void StopWorkers();
  // Frees every task (after the workers have ended) and refuses later candidates.
  void FreeTasks();

  void OnPictureFound(uintptr_t wParam, std::unique_ptr<PictureTask> task);
  // WM_DOWNLOADED_INDEX: the success logs' index is ready; the candidates
  // that waited for it go on in order of arrival. False when none waited.
  bool OnHistoryLoaded(DownloadedIndex* index);
  // The successes of the logs, for the views that delete records.
  PictureHistory& History() { return m_History; }
  void OnDownloadProgress(int32_t taskId, int percent);
  // Called with a task whose result is logged and counted, just before it is freed.
  using EndedHandler = std::function<void(const PictureTask&)>;
  // localError is the system's error number when the picture could not be
  // written (0 for every other result). Nothing happens for a record that is
  // not in the list (freed at shutdown).
  void OnDownloadDone(int result, int localError, PictureTask* task, const EndedHandler& ended = {});
  // Drops the waiting tasks, cuts the running ones and refuses later
  // candidates; the number of tasks dropped before they started.
  size_t Abort();

  // The first local write failure (a picture or a log record the disk did not
  // take) holds the tasks that have not started: they wait, listed, until
  // Resume. The handler hears of it once per hold, with the system's error
  // number and the folder, after the status bar says so.
  using FaultHandler = std::function<void(int error, const std::string& folder)>;
  void SetFaultHandler(FaultHandler handler) { m_onFault = std::move(handler); }
  bool IsHeld() const { return m_nHeldError != 0; }
  // Starts the held tasks again, in order of arrival.
  void Resume();

  // "Start Download" on error-log rows: re-queues the selected addresses.
  void RequeueSelected();
  // Pause (logged) or Delete (not logged) of the selected download rows.
  void CancelOrRemoveSelected(bool log);
  void ShowDownloadList();

  // A server's pause or wait keeps pictures waiting although workers are
  // free: the handler is asked to call OnWake after delay (replacing any
  // earlier request). The program's engine keeps a timer for it.
  using WakeHandler = std::function<void(std::chrono::milliseconds delay)>;
  void SetWakeHandler(WakeHandler handler) { m_onWake = std::move(handler); }
  // Starts what the servers' pauses and waits now allow.
  void OnWake();

  bool HasTasks() const { return !m_Tasks.empty() || !m_Unchecked.empty(); }
  size_t TaskCount() const { return m_Tasks.size() + m_Unchecked.size(); }
  int Downloaded() const { return m_nDownloaded; }
  int Failed() const { return m_nFailed; }
  // Candidates not downloaded because their folder already has them.
  int Skipped() const { return m_nSkipped; }

 private:
  // Where a posted task waits or runs: a slot and a lane of its worker.
  struct Lane {
    int slot = -1;
    int lane = -1;
  };
  // Posts the task to the first worker with nothing to do (for an https
  // picture, first to one whose last task came from the same server: it may
  // still hold that connection), else to the first that has room for a next
  // task; it waits when every lane is taken.
  void StartTask(PictureTask& task);
  // The folder of a page's pictures inside the output folder, the same for
  // every picture of the page.
  const std::string& PageFolder(const std::string& page);
  void PostToSlot(int slot, PictureTask& task);
  // server: SecureServerOf the task, when the caller has it already.
  void PostToSlot(int slot, PictureTask& task, std::string server);
  // Gives the slot waiting tasks while it has room; with none waiting, an idle
  // slot takes over a task still queued behind another worker's download.
  void FillSlot(int slot);
  bool TakeOverQueuedTask(int slot);
  // The lane the task with this id was posted to; slot -1 when none.
  Lane LaneOf(int32_t id) const;
  void FreeLane(Lane lane);
  void InsertDownloadRow(int position, const PictureTask& task);
  std::list<std::unique_ptr<PictureTask>>::iterator FindTask(int32_t id);
  void Hold(int error, const std::string& folder);
  // The task posted to a lane when its worker has not taken it yet (and it is
  // not cut): taken back from the worker's queue, its lane freed; else null.
  PictureTask* WithdrawQueued(Lane where);
  // Takes back the tasks still queued behind a worker's download.
  void WithdrawQueuedTasks();
  // The status pane's text: the counters, or why the downloads are held.
  void ShowStatus();
  // The server ("host:port") of a task, as ServerPace tells servers apart.
  const std::string& ServerOfTask(const PictureTask& task);
  // Whether the waiting task may go to the slot now, by its server's pace.
  bool MayStartOn(int slot, const PictureTask& task, ServerPace::Clock::time_point now);
  // A rate-limited refusal (429, 503) that may be asked again: the task waits
  // again, its server held until then; false when it is to fail.
  bool RetryLater(PictureTask& task);
  // Asks the wake handler for the next moment a held server may start again.
  void ScheduleWake();
  // Forgets the pace bookkeeping of a task that leaves the list.
  void ForgetTask(int32_t id);
  // Names a candidate that passed the filters and queues it, unless it is
  // skipped as downloaded before.
  void AddPicture(std::unique_ptr<PictureTask> task);
  // False, counted as skipped, when SkipDownloaded is on and the picture of
  // this address (as logged) is logged or on its way in this folder.
  bool IsNewPicture(std::string_view folder, std::string_view url);

  FrameHost& m_host;
  LogViews& m_logs;
  const DownloadSettings& m_settings;
  WindowHandle m_hWnd;
  int m_nDownloaded = 0;
  int m_nFailed = 0;
  int m_nSkipped = 0;
  PictureHistory m_History{m_hWnd};
  // Candidates that passed the keyword filter, waiting for the history.
  std::list<std::unique_ptr<PictureTask>> m_Unchecked;
  bool m_bAborted = false;
  int m_nHeldError = 0;
  std::string m_strHeldFolder;
  FaultHandler m_onFault;
  std::array<DownloadWorker, WORKER_COUNT> m_Workers;
  // Tasks posted to each slot whose results are not yet handled: 0 is a free
  // slot, TASK_LANES a full one (also a worker that could not start).
  std::array<int32_t, WORKER_COUNT> m_bSlotBusy{};
  // The id of the task in each lane of each slot, 0 for a free lane: a task the
  // worker has not taken yet is still found (and cut) through it.
  std::array<std::array<int32_t, TASK_LANES>, WORKER_COUNT> m_nPostedTaskId{};
  std::list<std::unique_ptr<PictureTask>> m_Tasks;
  // The https server of the task last posted to each slot ("host:port"),
  // empty after any other: the connection its worker may keep.
  std::array<std::string, WORKER_COUNT> m_strLastServer;
  ServerPace m_Pace;
  // Per task in the list: its server, and its retries and waits so far.
  struct TaskPace {
    std::string server;
    bool secure = false;  // an https address, whose connection a worker may keep
    int retries = 0;
    int64_t waitedMs = 0;
  };
  std::unordered_map<int32_t, TaskPace> m_TaskPace;
  // A task's pace, its server worked out from its address the first time.
  TaskPace& PaceOf(const PictureTask& task);
  // The server of an https task, for the worker that keeps its connection;
  // empty for any other.
  std::string SecureServerOf(const PictureTask& task);
  WakeHandler m_onWake;
  // The folder of each page's pictures (with FolderPerPage), and the names
  // given: two pages never share one.
  std::unordered_map<std::string, std::string> m_PageFolders;
  std::set<std::string> m_PageFolderNames;
};
