#include "engine/Dispatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/AddressRules.h"
#include "core/AsciiCase.h"
#include "core/Category.h"
#include "engine/JobColumns.h"
#include "engine/LogViews.h"
#include "core/Messages.h"
#include "files/DownloadLog.h"
#include "net/UserAgent.h"
#include "platform/PictureMessage.h"
#include "platform/FileBytes.h"
#include "platform/UrlSplitter.h"

int32_t g_nLastTaskId = 0;

namespace {

// Kilobytes to bytes; a limit past 4 GiB stays at the largest byte count
// instead of wrapping round to a small one.
uint32_t KilobytesToBytes(uint32_t kilobytes) {
  return kilobytes > (UINT32_MAX >> 10) ? UINT32_MAX : kilobytes << 10;
}

using PaceClock = ServerPace::Clock;

}  // namespace

Dispatcher::Dispatcher(FrameHost& host, LogViews& logs, const DownloadSettings& settings, WindowHandle window)
    : m_host(host),
      m_logs(logs),
      m_settings(settings),
      m_hWnd(window),
      m_Pace(settings.serverConnections, settings.serverDelayMs, WORKER_COUNT) {}

Dispatcher::~Dispatcher() { StopWorkers(); }

void Dispatcher::StartWorkers() {
  m_History.Load();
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
  m_TaskPace.clear();
  m_Unchecked.clear();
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
  // Whether it was downloaded before is known once the logs are read.
  if (m_settings.skipDownloaded != 0 && !m_History.Ready()) {
    m_Unchecked.push_back(std::move(task));
    return;
  }
  AddPicture(std::move(task));
}

void Dispatcher::AddPicture(std::unique_ptr<PictureTask> task) {
  // The address as it will be logged, and the folder the picture goes to.
  const std::string decoded = DecodeEntities(task->Url());
  std::string url = decoded;
  // An address the prefix would push past the field is left without it: the
  // worker cannot split it and the task ends as a network error.
  AddHttpPrefix(url, URL_MAX_LENGTH);
  PictureTarget& target = task->m_Target;
  target.folder = m_settings.outputDirs[0];
  if (m_settings.folderPerPage != 0 && !task->m_strPage.empty()) target.pageFolder = PageFolder(task->m_strPage);
  const std::string folder = target.Folder();
  if (!IsNewPicture(folder, url)) return;

  ++g_nLastTaskId;
  task->m_nId = g_nLastTaskId;
  task->m_nState = TASK_WAITING;
  const int number = FirstDrawAfterSeed(std::time(nullptr)) + g_nLastTaskId;
  target.file = MakeLocalFileName(decoded, number, m_settings.modernPictures != 0);
  // What the name will be unless it is taken when the picture ends. A path
  // that cannot fit stays empty: the worker fails that picture alone.
  CopyBounded(task->m_szLocalPath, JoinOutputPath(folder, target.file, PATH_BUFFER_SIZE - 1));
  task->SetUrl(url);

  if (g_nCategory == CAT_DOWNLOAD) InsertDownloadRow(m_host.GetJobList().GetItemCount(), *task);
  m_History.Started(folder, task->Url());
  PictureTask& added = *task;
  m_Tasks.push_back(std::move(task));
  StartTask(added);
}

Dispatcher::TaskPace& Dispatcher::PaceOf(const PictureTask& task) {
  TaskPace& pace = m_TaskPace[task.m_nId];
  if (pace.server.empty()) {
    UrlViews parts;
    if (SplitUrlViews(task.Url(), parts)) {
      pace.server = ServerName(parts.host, parts.port);
      pace.secure = EqualsFoldedText(parts.scheme, "https");
    } else {
      // An address that cannot be split is never fetched anyway: it fails at
      // once, on a server of its own.
      pace.server = task.Url();
    }
  }
  return pace;
}

const std::string& Dispatcher::ServerOfTask(const PictureTask& task) { return PaceOf(task).server; }

std::string Dispatcher::SecureServerOf(const PictureTask& task) {
  const TaskPace& pace = PaceOf(task);
  return pace.secure ? pace.server : std::string();
}

bool Dispatcher::MayStartOn(int slot, const PictureTask& task, PaceClock::time_point now) {
  const std::string& server = ServerOfTask(task);
  return m_Pace.MayStart(server, now) && (m_bSlotBusy[slot] == 0 || !m_Pace.NeedsIdleWorker(server));
}

void Dispatcher::ScheduleWake() {
  if (!m_onWake) return;
  const PaceClock::time_point now = PaceClock::now();
  if (const auto next = m_Pace.NextStart(now))
    m_onWake(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

void Dispatcher::OnWake() {
  if (IsHeld()) return;
  for (int slot = 0; slot < WORKER_COUNT; ++slot) FillSlot(slot);
}

void Dispatcher::ForgetTask(int32_t id) { m_TaskPace.erase(id); }

const std::string& Dispatcher::PageFolder(const std::string& page) {
  auto [it, added] = m_PageFolders.try_emplace(page);
  if (!added) return it->second;
  // Another page whose address reads alike gets a number of its own, within
  // the same length.
  const std::string base = PageFolderName(page);
  std::string name = base;
  for (int n = 2; !m_PageFolderNames.insert(name).second; ++n) {
    const std::string suffix = "-" + std::to_string(n);
    name = base.substr(0, std::min(base.size(), MAX_PAGE_FOLDER_BYTES - suffix.size())) + suffix;
  }
  it->second = std::move(name);
  return it->second;
}

bool Dispatcher::IsNewPicture(std::string_view folder, std::string_view url) {
  if (m_settings.skipDownloaded == 0 || !m_History.Contains(folder, url)) return true;
  ++m_nSkipped;
  ShowStatus();
  return false;
}

bool Dispatcher::OnHistoryLoaded(DownloadedIndex* index) {
  m_History.OnLoaded(index);
  if (!m_History.Ready() || m_Unchecked.empty()) return false;
  // They passed the keyword filter when they came.
  auto waiting = std::move(m_Unchecked);
  m_Unchecked.clear();
  for (auto& task : waiting)
    if (!m_bAborted) AddPicture(std::move(task));
  return true;
}

void Dispatcher::StartTask(PictureTask& task) {
  if (IsHeld()) return;
  const std::string& paced = ServerOfTask(task);
  if (!m_Pace.MayStart(paced, PaceClock::now())) {
    ScheduleWake();
    return;
  }
  // A paced server's picture goes where it starts at once, never behind another.
  const int loads = m_Pace.NeedsIdleWorker(paced) ? 1 : TASK_LANES;
  std::string server = SecureServerOf(task);
  if (!server.empty()) {
    for (int slot = 0; slot < WORKER_COUNT; ++slot) {
      if (m_bSlotBusy[slot] != 0 || m_strLastServer[slot] != server) continue;
      PostToSlot(slot, task, std::move(server));
      return;
    }
  }
  for (int load = 0; load < loads; ++load) {
    for (int slot = 0; slot < WORKER_COUNT; ++slot) {
      if (m_bSlotBusy[slot] != load) continue;
      PostToSlot(slot, task, std::move(server));
      return;
    }
  }
}

void Dispatcher::PostToSlot(int slot, PictureTask& task) {
  PostToSlot(slot, task, SecureServerOf(task));
}

void Dispatcher::PostToSlot(int slot, PictureTask& task, std::string server) {
  DownloadWorker& worker = m_Workers[slot];
  int lane = 0;
  while (m_nPostedTaskId[slot][lane] != 0) ++lane;
  ++m_bSlotBusy[slot];
  m_nPostedTaskId[slot][lane] = task.m_nId;
  m_strLastServer[slot] = std::move(server);
  m_Pace.Started(ServerOfTask(task), PaceClock::now());
  task.m_nState = TASK_RUNNING;
  worker.m_nMinBytes = KilobytesToBytes(m_settings.minSizeKB);
  worker.m_nMaxBytes = KilobytesToBytes(m_settings.maxSizeKB);
  worker.m_bFollowRedirects = m_settings.followRedirects != 0;
  worker.m_bModernPictures = m_settings.modernPictures != 0;
  worker.SetUserAgent(ChooseUserAgent(m_settings.userAgent));
  worker.m_nMinWidth = m_settings.minWidth;
  worker.m_nMinHeight = m_settings.minHeight;
  worker.m_nMaxWidth = m_settings.maxWidth;
  worker.m_nMaxHeight = m_settings.maxHeight;
  worker.m_bCancel[lane] = 0;
  worker.PostThreadMessage(WM_DOWNLOAD_START, static_cast<uintptr_t>(lane), reinterpret_cast<intptr_t>(&task));
}

void Dispatcher::FillSlot(int slot) {
  if (IsHeld()) return;
  // In order of arrival, passing over the tasks whose server must wait.
  const PaceClock::time_point now = PaceClock::now();
  for (auto waiting = m_Tasks.begin(); waiting != m_Tasks.end() && m_bSlotBusy[slot] < TASK_LANES; ++waiting) {
    if ((*waiting)->m_nState == TASK_WAITING && MayStartOn(slot, **waiting, now)) PostToSlot(slot, **waiting);
  }
  if (m_bSlotBusy[slot] == 0) TakeOverQueuedTask(slot);
  // A task passed over for its server's pause starts when the pause is over.
  ScheduleWake();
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
  if (const auto pace = m_TaskPace.find(m_nPostedTaskId[where.slot][where.lane]); pace != m_TaskPace.end())
    m_Pace.Ended(pace->second.server, PaceClock::now());
  m_nPostedTaskId[where.slot][where.lane] = 0;
  --m_bSlotBusy[where.slot];
}

size_t Dispatcher::Abort() {
  m_bAborted = true;
  WithdrawQueuedTasks();
  const size_t dropped = m_Tasks.remove_if([this](const auto& t) {
                           if (t->m_nState != TASK_WAITING) return false;
                           m_History.Ended(t->m_Target.Folder(), t->Url());
                           ForgetTask(t->m_nId);
                           return true;
                         }) +
                         m_Unchecked.size();
  m_Unchecked.clear();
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
  std::string text = status;
  if (m_nSkipped > 0) text += "; Skipped:" + std::to_string(m_nSkipped);
  m_host.SetPaneText(PANE_MESSAGE, text);
}

void Dispatcher::OnDownloadDone(int result, int localError, PictureTask* task, const EndedHandler& ended) {
  // Only a record still in the list is ours to read (one freed at shutdown is not).
  auto it = m_Tasks.begin();
  while (it != m_Tasks.end() && it->get() != task) ++it;
  if (it == m_Tasks.end()) return;
  const int32_t id = task->m_nId;

  JobList& list = m_host.GetJobList();
  const Lane freed = LaneOf(id);
  // A server that limits its rate has the picture again later; its row stays.
  if (result == DL_NETWORK_ERROR && localError == 0 && RetryLater(*task)) {
    if (freed.slot >= 0) FreeLane(freed);
    if (g_nCategory == CAT_DOWNLOAD)
      if (const int row = list.FindItemByData(id); row >= 0) list.SetItemText(row, 1, "0");
    if (freed.slot >= 0) FillSlot(freed.slot);
    else ScheduleWake();
    return;
  }
  if (g_nCategory == CAT_DOWNLOAD) {
    const int row = list.FindItemByData(id);
    if (row >= 0) list.DeleteItem(row);
  }
  if (freed.slot >= 0) FreeLane(freed);

  // The name the worker gave the picture is the one logged and shown.
  if (!task->m_strSavedPath.empty()) CopyBounded(task->m_szLocalPath, task->m_strSavedPath);
  // Only the folder or its disk holds the rest; one picture's name fails alone.
  if (localError != 0) Hold(localError, task->m_Target.Folder());
  if (const auto pace = m_TaskPace.find(id); pace != m_TaskPace.end() && pace->second.retries > 0)
    task->m_strReason += ", asked " + std::to_string(pace->second.retries + 1) + " times";

  const std::tm now = LocalNow();
  const std::string time = FormatLogTime(now);
  int index;
  if (result == DL_OK) {
    index = AppendSuccessLog(*task, now);
    ++m_nDownloaded;
    if (index > 0) m_History.Add(task->LocalPath(), task->Url());
    if (index > 0 && g_nCategory == CAT_DOWNLOADED_TODAY && m_logs.ShowsDayFile(now, ".sog"))
      LogViews::InsertSuccessRow(list, 0, index, time, task->LocalPath(), task->Url());
  } else {
    index = AppendErrorLog(*task, result, now);
    ++m_nFailed;
    if (index > 0 && g_nCategory == CAT_ERROR_TODAY && m_logs.ShowsDayFile(now, ".eog"))
      LogViews::InsertErrorRow(list, 0, index, result, time, task->LocalPath(), task->Url(), task->m_strReason);
  }
  if (index == 0) Hold(errno, ParentFolder(g_strLogDir));

  if (ended) ended(*task);
  m_History.Ended(task->m_Target.Folder(), task->Url());
  m_Tasks.erase(it);
  ForgetTask(id);
  ShowStatus();

  if (freed.slot >= 0) FillSlot(freed.slot);
}

bool Dispatcher::RetryLater(PictureTask& task) {
  if (!task.m_bRetryLater || m_bAborted) return false;
  const std::string& server = ServerOfTask(task);
  TaskPace& pace = m_TaskPace[task.m_nId];
  const int64_t wait = task.m_nRetryAfterMs >= 0 ? task.m_nRetryAfterMs : RETRY_FIRST_WAIT_MS << pace.retries;
  if (pace.retries >= RETRY_LIMIT || pace.waitedMs + wait > RETRY_TOTAL_MS) return false;
  ++pace.retries;
  pace.waitedMs += wait;
  // The server's other pictures wait as long: it asked for a pause, not for this one picture.
  m_Pace.HoldUntil(server, PaceClock::now() + std::chrono::milliseconds(wait));
  // The word is stale once the picture has been asked again.
  m_host.ShowMessage("Asked again in " + std::to_string((wait + 999) / 1000) + " s (" + task.m_strReason +
                         "): " + std::string(task.Url()),
                     static_cast<int>(wait) + 1000);
  task.m_nState = TASK_WAITING;
  task.m_strReason.clear();
  task.m_bRetryLater = false;
  task.m_nRetryAfterMs = -1;
  return true;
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
        ForgetTask(static_cast<int32_t>(id));
        m_History.Ended((*it)->m_Target.Folder(), (*it)->Url());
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
