#include "engine/Dispatcher.h"

#include "engine/AddressRules.h"
#include "core/Category.h"
#include "engine/JobColumns.h"
#include "engine/LogViews.h"
#include "core/Messages.h"
#include "files/DownloadLog.h"
#include "platform/PictureMessage.h"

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
    m_bSlotBusy[slot] = m_Workers[slot].Start() ? 0 : 1;
  }
}

void Dispatcher::CancelAll() {
  for (auto& worker : m_Workers) worker.m_bCancel = 1;
}

void Dispatcher::StopWorkers() {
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
  AddHttpPrefix(url, URL_BUFFER_SIZE - 1);
  CopyBounded(task->m_szUrl, url);

  if (g_nCategory == CAT_DOWNLOAD) InsertDownloadRow(m_host.GetJobList().GetItemCount(), *task);
  PictureTask& added = *task;
  m_Tasks.push_back(std::move(task));
  StartTask(added);
}

void Dispatcher::StartTask(PictureTask& task) {
  for (int slot = 0; slot < WORKER_COUNT; ++slot) {
    if (m_bSlotBusy[slot]) continue;
    DownloadWorker& worker = m_Workers[slot];
    m_bSlotBusy[slot] = 1;
    task.m_nState = TASK_RUNNING;
    worker.m_nMinBytes = KilobytesToBytes(m_settings.minSizeKB);
    worker.m_nMaxBytes = KilobytesToBytes(m_settings.maxSizeKB);
    worker.m_bCancel = 0;
    m_nPostedTaskId[slot] = task.m_nId;
    worker.PostThreadMessage(WM_DOWNLOAD_START, 0, reinterpret_cast<intptr_t>(&task));
    return;
  }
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

int Dispatcher::SlotOf(int32_t id) const {
  for (int slot = 0; slot < WORKER_COUNT; ++slot)
    if (m_bSlotBusy[slot] && m_nPostedTaskId[slot] == id) return slot;
  return -1;
}

void Dispatcher::Abort() {
  m_bAborted = true;
  m_Tasks.remove_if([](const auto& t) { return t->m_nState == TASK_WAITING; });
  CancelAll();
}

void Dispatcher::OnDownloadDone(int result, PictureTask* task, const EndedHandler& ended) {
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
  if (const int slot = SlotOf(id); slot >= 0) m_bSlotBusy[slot] = 0;

  const std::tm now = LocalNow();
  const std::string time = FormatLogTime(now);
  if (result == DL_OK) {
    const int index = AppendSuccessLog(*task, now);
    ++m_nDownloaded;
    if (index > 0 && g_nCategory == CAT_DOWNLOADED_TODAY && m_logs.ShowsDayFile(now, ".sog"))
      LogViews::InsertSuccessRow(list, 0, index, time, task->LocalPath(), task->Url());
  } else {
    const int index = AppendErrorLog(*task, result, now);
    ++m_nFailed;
    if (index > 0 && g_nCategory == CAT_ERROR_TODAY && m_logs.ShowsDayFile(now, ".eog"))
      LogViews::InsertErrorRow(list, 0, index, result, time, task->LocalPath(), task->Url());
  }

  if (ended) ended(*task);
  m_Tasks.erase(it);
  char status[64];
  std::snprintf(status, sizeof(status), "Download picture:%d; Error:%d", m_nDownloaded, m_nFailed);
  m_host.SetPaneText(PANE_MESSAGE, status);

  for (auto& waiting : m_Tasks) {
    if (waiting->m_nState == TASK_WAITING) {
      StartTask(*waiting);
      break;
    }
  }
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
        if (const int slot = SlotOf(static_cast<int32_t>(id)); slot >= 0) m_Workers[slot].m_bCancel = 1;
      } else {
        if (log) AppendErrorLog(**it, DL_CUT, LocalNow());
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
