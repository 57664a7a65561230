#pragma once
// Turns picture candidates into downloads: filters, names and queues them,
// hands them to the first free of the ten workers, and logs and counts each
// result before starting the next waiting task.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/DownloadSettings.h"
#include "engine/FrameHost.h"
#include "core/PictureTask.h"
#include "net/DownloadWorker.h"

class LogViews;

extern int32_t g_nLastTaskId;

constexpr int WORKER_COUNT = 10;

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

  bool HasTasks() const { return !m_Tasks.empty(); }
  size_t TaskCount() const { return m_Tasks.size(); }
  int Downloaded() const { return m_nDownloaded; }
  int Failed() const { return m_nFailed; }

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
  // server: DownloadWorker::SecureServer of the task's address, when the
  // caller has it already.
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

  FrameHost& m_host;
  LogViews& m_logs;
  const DownloadSettings& m_settings;
  WindowHandle m_hWnd;
  int m_nDownloaded = 0;
  int m_nFailed = 0;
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
  // The folder of each page's pictures (with FolderPerPage), and the names
  // given: two pages never share one.
  std::map<std::string, std::string> m_PageFolders;
  std::set<std::string> m_PageFolderNames;
};
