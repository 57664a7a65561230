#include "engine/Dispatcher.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/AddressRules.h"
#include "core/Category.h"
#include "engine/JobColumns.h"
#include "engine/LogViews.h"
#include "core/Messages.h"
#include "files/DownloadLog.h"
#include "net/UserAgent.h"
#include "platform/PictureMessage.h"
#include "platform/FileBytes.h"

int32_t g_nLastTaskId = 0;

namespace {

// Kilobytes to bytes; a limit past 4 GiB stays at the largest byte count
// instead of wrapping round to a small one.
uint32_t KilobytesToBytes(uint32_t kilobytes) {
  return kilobytes > (UINT32_MAX >> 10) ? UINT32_MAX : kilobytes << 10;
}

}  // namespace

Dispatcher::Dispatcher(FrameHost& host, LogViews& logs, const DownloadSettings& settings, WindowHandle window)
    : m_host(host), m_logs(logs), m_settings(settings), m_hWnd(window) {}

Dispatcher::~Dispatcher() { StopWorkers(); }

void Dispatcher::StartWorkers() {
  for (int slot = 0; slot < WORKER_COUNT; ++slot) {
    m_Workers[slot].m_hWndOwner = m_hWnd;
    m_bSlotBusy[slot] = m_Workers[slot].Start() ? 0 : TASK_LANES;
  }
}

void Dispatcher::CancelAll() {
  for (auto& worker : m_Workers)
    for (auto& cancel : worker.m_bCancel) cancel = 1;
}

void Dispatcher::StopWorkers() {
  // Every worker is told first, so that they end side by side instead of
  // each waiting for its turn to be woken; then each is waited for in order.
  for (auto& worker : m_Workers) worker.PostThreadMessage(WM_QUIT, 0, 0);
  for (auto& worker : m_Workers) worker.Stop();
}

void Dispatcher::FreeTasks() {
  // Candidates still in the window's queue after shutdown find nobody to run them.
  m_bAborted = true;
  m_Tasks.clear();
}

void Dispatcher::InsertDownloadRow(int position, const PictureTask& task) {
  JobList& list = m_host.GetJobList();
  const int row = list.InsertItem(position, std::string(task.LocalPath()), ROW_IMAGE_DOWNLOAD);
  list.SetItemText(row, 1, "0");
  list.SetItemText(row, 2, std::string(task.Url()));
  list.SetItemText(row, 3, std::to_string(task.m_nSizeKB));
  list.SetItemText(row, 4, std::to_string(task.m_nWidth));
  list.SetItemText(row, 5, std::to_string(task.m_nHeight));
  list.SetItemData(row, task.m_nId);
}

void Dispatcher::OnPictureFound(uintptr_t wParam, std::unique_ptr<PictureTask> task) {
  if (!task || m_bAborted) return;
  if (wParam == 1 && !PassesKeywordFilter(task->Url(), m_settings.includeKeys, m_settings.excludeKeys)) return;

  std::string url = DecodeEntities(task->Url());
  ++g_nLastTaskId;
  task->m_nId = g_nLastTaskId;
  task->m_nState = TASK_WAITING;

  const int number = FirstDrawAfterSeed(std::time(nullptr)) + g_nLastTaskId;
  const std::string path =
      JoinOutputPath(m_settings.outputDirs[0], MakeLocalFileName(url, number), PATH_BUFFER_SIZE - 1);
  // A path that cannot fit stays empty: the worker cannot create the file and
  // the task ends as an improper file, logged like any other.
  CopyBounded(task->m_szLocalPath, path);

  // An address the prefix would push past the field is left without it: the
  // worker cannot split it and the task ends as a network error.
  AddHttpPrefix(url, URL_MAX_LENGTH);
  task->SetUrl(url);

  if (g_nCategory == CAT_DOWNLOAD) InsertDownloadRow(m_host.GetJobList().GetItemCount(), *task);
  PictureTask& added = *task;
  m_Tasks.push_back(std::move(task));
  StartTask(added);
}

void Dispatcher::StartTask(PictureTask& task) {
  if (IsHeld()) return;
  std::string server = DownloadWorker::SecureServer(task.Url());
  if (!server.empty()) {
    for (int slot = 0; slot < WORKER_COUNT; ++slot) {
      if (m_bSlotBusy[slot] != 0 || m_strLastServer[slot] != server) continue;
      PostToSlot(slot, task, std::move(server));
      return;
    }
  }
  for (int load = 0; load < TASK_LANES; ++load) {
    for (int slot = 0; slot < WORKER_COUNT; ++slot) {
      if (m_bSlotBusy[slot] != load) continue;
      PostToSlot(slot, task, std::move(server));
      return;
    }
  }
}

void Dispatcher::PostToSlot(int slot, PictureTask& task) {
  PostToSlot(slot, task, DownloadWorker::SecureServer(task.Url()));
}

void Dispatcher::PostToSlot(int slot, PictureTask& task, std::string server) {
  DownloadWorker& worker = m_Workers[slot];
  int lane = 0;
  while (m_nPostedTaskId[slot][lane] != 0) ++lane;
  ++m_bSlotBusy[slot];
  m_nPostedTaskId[slot][lane] = task.m_nId;
  m_strLastServer[slot] = std::move(server);
  task.m_nState = TASK_RUNNING;
  worker.m_nMinBytes = KilobytesToBytes(m_settings.minSizeKB);
  worker.m_nMaxBytes = KilobytesToBytes(m_settings.maxSizeKB);
  worker.m_bFollowRedirects = m_settings.followRedirects != 0;
  worker.m_bModernPictures = m_settings.modernPictures != 0;
  worker.SetUserAgent(ChooseUserAgent(m_settings.userAgent));
  worker.m_bCancel[lane] = 0;
  worker.PostThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(lane), reinterpret_cast<intptr_t>(&task));
}

void Dispatcher::FillSlot(int slot) {
  if (IsHeld()) return;
  auto waiting = m_Tasks.begin();
  while (m_bSlotBusy[slot] < TASK_LANES) {
    while (waiting != m_Tasks.end() && (*waiting)->m_nState != TASK_WAITING) ++waiting;
    if (waiting == m_Tasks.end()) break;
    PostToSlot(slot, **waiting);
  }
  if (m_bSlotBusy[slot] == 0) TakeOverQueuedTask(slot);
}

bool Dispatcher::TakeOverQueuedTask(int slot) {
  // Only the second task of a full slot can still be in its worker's queue; a
  // cut one stays where it is, to end there at once.
  for (int other = 0; other < WORKER_COUNT; ++other) {
    if (other == slot || m_bSlotBusy[other] != TASK_LANES) continue;
    for (int lane = 0; lane < TASK_LANES; ++lane) {
      if (PictureTask* task = WithdrawQueued({other, lane})) {
        PostToSlot(slot, *task);
        return true;
      }
    }
  }
  return false;
}

PictureTask* Dispatcher::WithdrawQueued(Lane where) {
  const int32_t id = m_nPostedTaskId[where.slot][where.lane];
  DownloadWorker& worker = m_Workers[where.slot];
  if (id == 0 || worker.m_bCancel[where.lane] != 0) return nullptr;
  auto it = FindTask(id);
  if (it == m_Tasks.end() || !worker.WithdrawThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(where.lane),
                                                          reinterpret_cast<intptr_t>(it->get())))
    return nullptr;
  FreeLane(where);
  return it->get();
}

void Dispatcher::OnDownloadProgress(int32_t taskId, int percent) {
  if (g_nCategory != CAT_DOWNLOAD) return;
  JobList& list = m_host.GetJobList();
  const int row = list.FindItemByData(taskId);
  if (row >= 0) list.SetItemText(row, 1, std::to_string(percent));
}

std::list<std::unique_ptr<PictureTask>>::iterator Dispatcher::FindTask(int32_t id) {
  for (auto it = m_Tasks.begin(); it != m_Tasks.end(); ++it)
    if ((*it)->m_nId == id) return it;
  return m_Tasks.end();
}

Dispatcher::Lane Dispatcher::LaneOf(int32_t id) const {
  for (int slot = 0; slot < WORKER_COUNT; ++slot)
    for (int lane = 0; lane < TASK_LANES; ++lane)
      if (m_nPostedTaskId[slot][lane] == id) return {slot, lane};
  return {};
}

void Dispatcher::FreeLane(Lane where) {
  m_nPostedTaskId[where.slot][where.lane] = 0;
  --m_bSlotBusy[where.slot];
}

size_t Dispatcher::Abort() {
  m_bAborted = true;
  WithdrawQueuedTasks();
  const size_t dropped = m_Tasks.remove_if([](const auto& t) { return t->m_nState == TASK_WAITING; });
  CancelAll();
  return dropped;
}

void Dispatcher::WithdrawQueuedTasks() {
  for (int slot = 0; slot < WORKER_COUNT; ++slot) {
    for (int lane = 0; lane < TASK_LANES; ++lane)
      if (PictureTask* task = WithdrawQueued({slot, lane})) task->m_nState = TASK_WAITING;
  }
}

void Dispatcher::Hold(int error, const std::string& folder) {
  if (IsHeld()) return;
  m_nHeldError = error != 0 ? error : EIO;
  m_strHeldFolder = folder;
  WithdrawQueuedTasks();
  ShowStatus();
  if (m_onFault) m_onFault(m_nHeldError, m_strHeldFolder);
}

void Dispatcher::Resume() {
  if (!IsHeld()) return;
  m_nHeldError = 0;
  m_strHeldFolder.clear();
  ShowStatus();
  for (int slot = 0; slot < WORKER_COUNT; ++slot) FillSlot(slot);
}

void Dispatcher::ShowStatus() {
  if (IsHeld()) {
    m_host.SetPaneText(PANE_MESSAGE, "Downloads paused: " + m_strHeldFolder + ": " + std::strerror(m_nHeldError));
    return;
  }
  char status[64];
  std::snprintf(status, sizeof(status), "Download picture:%d; Error:%d", m_nDownloaded, m_nFailed);
  m_host.SetPaneText(PANE_MESSAGE, status);
}

void Dispatcher::OnDownloadDone(int result, int localError, PictureTask* task, const EndedHandler& ended) {
  // Only a record still in the list is ours to read (one freed at shutdown is not).
  auto it = m_Tasks.begin();
  while (it != m_Tasks.end() && it->get() != task) ++it;
  if (it == m_Tasks.end()) return;
  const int32_t id = task->m_nId;

  JobList& list = m_host.GetJobList();
  if (g_nCategory == CAT_DOWNLOAD) {
    const int row = list.FindItemByData(id);
    if (row >= 0) list.DeleteItem(row);
  }
  const Lane freed = LaneOf(id);
  if (freed.slot >= 0) FreeLane(freed);

  if (localError != 0) Hold(localError, ParentFolder(task->LocalPath()));

  const std::tm now = LocalNow();
  const std::string time = FormatLogTime(now);
  int index;
  if (result == DL_OK) {
    index = AppendSuccessLog(*task, now);
    ++m_nDownloaded;
    if (index > 0 && g_nCategory == CAT_DOWNLOADED_TODAY && m_logs.ShowsDayFile(now, ".sog"))
      LogViews::InsertSuccessRow(list, 0, index, time, task->LocalPath(), task->Url());
  } else {
    index = AppendErrorLog(*task, result, now);
    ++m_nFailed;
    if (index > 0 && g_nCategory == CAT_ERROR_TODAY && m_logs.ShowsDayFile(now, ".eog"))
      LogViews::InsertErrorRow(list, 0, index, result, time, task->LocalPath(), task->Url());
  }
  if (index == 0) Hold(errno, ParentFolder(g_strLogDir));

  if (ended) ended(*task);
  m_Tasks.erase(it);
  ShowStatus();

  if (freed.slot >= 0) FillSlot(freed.slot);
}

void Dispatcher::RequeueSelected() {
  JobList& list = m_host.GetJobList();
  for (int row; (row = list.GetFirstSelectedItem()) >= 0;) {
    PostPictureFound(m_hWnd, 0, MakePictureTask(list.GetItemText(row, 3)));
    list.DeleteItem(row);
  }
}

void Dispatcher::CancelOrRemoveSelected(bool log) {
  JobList& list = m_host.GetJobList();
  for (int row; (row = list.GetFirstSelectedItem()) >= 0;) {
    const int64_t id = list.GetItemData(row);
    auto it = FindTask(static_cast<int32_t>(id));
    if (it != m_Tasks.end()) {
      if ((*it)->m_nState == TASK_RUNNING) {
        // The worker ends it with DL_CUT and OnDownloadDone logs and frees it.
        // One still queued behind another download is taken back and ends so
        // at once, instead of when the worker reaches it.
        if (const Lane lane = LaneOf(static_cast<int32_t>(id)); lane.slot >= 0) {
          DownloadWorker& worker = m_Workers[lane.slot];
          worker.m_bCancel[lane.lane] = 1;
          if (worker.WithdrawThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(lane.lane),
                                           reinterpret_cast<intptr_t>(it->get())))
            PostMessageTo(m_hWnd, WM_DOWNLOAD_DONE, DL_CUT, reinterpret_cast<intptr_t>(it->get()));
        }
      } else {
        if (log && AppendErrorLog(**it, DL_CUT, LocalNow()) == 0) Hold(errno, ParentFolder(g_strLogDir));
        m_Tasks.erase(it);
      }
    }
    list.DeleteItem(row);
  }
}

void Dispatcher::ShowDownloadList() {
  if (g_nCategory == CAT_DOWNLOAD) return;
  m_host.ClearPicture();
  JobList& list = m_host.GetJobList();
  ClearJobList(list);
  InsertJobColumns(list, CAT_DOWNLOAD);
  // Newest on top; appending from the tail keeps a long list linear to show.
  for (auto it = m_Tasks.rbegin(); it != m_Tasks.rend(); ++it) InsertDownloadRow(list.GetItemCount(), **it);
  g_nCategory = CAT_DOWNLOAD;
}
