/*
 * Fills the job list from a day's success (.sog) or error (.eog) log and deletes the rows the user
 * selects. A load clears m_strCurrentLog and reads the records newest first; BeginView runs only
 * once the file is open, so a failed open keeps the old rows, and g_nCategory changes only when
 * the file opened. Each row keeps its 1-based record index as item data. DeleteSelected uses that
 * index to mark the record deleted in place in m_strCurrentLog, and tells PictureHistory about
 * removed successes.
 */
#include "engine/LogViews.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "core/Category.h"
#include "engine/JobColumns.h"
#include "engine/PictureHistory.h"
#include "files/DownloadLog.h"
#include "files/LogCompanion.h"
#include "files/LogReasons.h"
#include "core/BoundedText.h"
#include "platform/Trash.h"

namespace {

// The records the day file at path holds now: its side files name no more.
int RecordsOf(const std::string& path, size_t recordSize) {
  struct stat st {};
  // A file that cannot be stat'ed counts as holding no records.
  return stat(path.c_str(), &st) == 0 ? WholeRecords(st.st_size, recordSize) : 0;
}

}  // namespace

void LogViews::InsertSuccessRow(JobList& list, int position, int index, std::string_view time,
                                std::string_view path, std::string_view url) {
  const int row = list.InsertItem(position, std::string(time), ROW_IMAGE_DONE);
  list.SetItemText(row, 1, std::string(path));
  list.SetItemText(row, 2, std::string(url));
  list.SetItemData(row, index);
}

void LogViews::InsertErrorRow(JobList& list, int position, int index, int result, std::string_view time,
                              std::string_view path, std::string_view url, std::string_view reason) {
  // Unlike a success row, whose first column is the time, column 0 here shows the result code as
  // text and icon.
  const int row = list.InsertItem(position, ErrorStatusText(result), ErrorStatusImage(result));
  list.SetItemText(row, 1, std::string(time));
  list.SetItemText(row, 2, std::string(path));
  list.SetItemText(row, 3, std::string(url));
  list.SetItemText(row, ERROR_REASON_COLUMN, std::string(reason));
  // A tip is set only when the reason is known.
  if (!reason.empty()) list.SetItemTip(row, std::string(reason));
  list.SetItemData(row, index);
}

void LogViews::BeginView(const std::string& path, int category) {
  // Both paths are set only here, after the open. The loader has already cleared m_strCurrentLog,
  // so it stays empty when the open fails, and DeleteSelected then cannot write into a log the
  // list does not show.
  m_strCurrentLog = m_strShownLog = path;
  JobList& list = m_host.GetJobList();
  ClearJobList(list);
  InsertJobColumns(list, category);
}

// Newest on top: the file is walked from its end and each row appended, which
// keeps a long day's log linear to show. A file that cannot be opened leaves
// the list and the category as they were. Addresses too long for their
// record are shown whole from the day's companion file.
void LogViews::LoadSuccessLog(const std::string& path, int category) {
  m_strCurrentLog.clear();
  JobList& list = m_host.GetJobList();
  const LogCompanion whole = LogCompanion::Load(path, RecordsOf(path, sizeof(SuccessLogRecord)));
  const bool opened = ReadSuccessLog(
      path,
      [&](int index, const SuccessLogRecord& r) {
        // Records arrive newest first and each is appended at the end, so the newest ends up on
        // top without inserting at position 0.
        InsertSuccessRow(list, list.GetItemCount(), index, BoundedView(r.m_szTime), BoundedView(r.m_szLocalPath),
                         whole.Url(index, BoundedView(r.m_szUrl)));
      },
      LogOrder::NewestFirst, [&] { BeginView(path, category); });
  // A log that could not be opened leaves the list, its columns and g_nCategory as they were.
  if (opened) g_nCategory = category;
}

// The reasons kept beside the records fill the last column.
void LogViews::LoadErrorLog(const std::string& path, int category) {
  m_strCurrentLog.clear();
  JobList& list = m_host.GetJobList();
  // One record count, taken from the file's current size, is shared by both side files.
  const int records = RecordsOf(path, sizeof(ErrorLogRecord));
  const LogCompanion whole = LogCompanion::Load(path, records);
  const LogReasons reasons = LogReasons::Load(path, records);
  const bool opened = ReadErrorLog(
      path,
      [&](int index, const ErrorLogRecord& r) {
        InsertErrorRow(list, list.GetItemCount(), index, r.m_nResult, BoundedView(r.m_szTime),
                       BoundedView(r.m_szLocalPath), whole.Url(index, BoundedView(r.m_szUrl)), reasons.Reason(index));
      },
      LogOrder::NewestFirst, [&] { BeginView(path, category); });
  if (opened) g_nCategory = category;
}

void LogViews::ShowTodaySuccessLog() {
  // Today's view is not reloaded when it is already shown; a chosen day's view always is.
  if (g_nCategory == CAT_DOWNLOADED_TODAY) return;
  LoadSuccessLog(LogFilePath(LocalNow(), ".sog"), CAT_DOWNLOADED_TODAY);
}

void LogViews::ShowSuccessLog(const std::string& fileName) {
  LoadSuccessLog(g_strLogDir + fileName, CAT_DOWNLOADED_DAY);
}

void LogViews::ShowTodayErrorLog() {
  if (g_nCategory == CAT_ERROR_TODAY) return;
  // The error views empty the preview first; the success views leave it.
  m_host.ClearPicture();
  LoadErrorLog(LogFilePath(LocalNow(), ".eog"), CAT_ERROR_TODAY);
}

void LogViews::ShowErrorLog(const std::string& fileName) {
  m_host.ClearPicture();
  LoadErrorLog(g_strLogDir + fileName, CAT_ERROR_DAY);
}

bool LogViews::ShowsDayFile(const std::tm& when, const char* ext) const {
  // An empty m_strShownLog, before any log view has opened, never matches.
  return !m_strShownLog.empty() && m_strShownLog == LogFilePath(when, ext);
}

void LogViews::DeleteSelected() {
  const bool success = g_nCategory == CAT_DOWNLOADED_TODAY || g_nCategory == CAT_DOWNLOADED_DAY;
  const off_t recordSize = success ? sizeof(SuccessLogRecord) : sizeof(ErrorLogRecord);
  const int localFileColumn = success ? 1 : 2;
  // m_strCurrentLog is empty unless a log view opened, so Delete elsewhere does nothing.
  if (m_strCurrentLog.empty()) return;
  // No O_TRUNC, so the existing records stay and only single bytes are overwritten.
  const int fd = open(m_strCurrentLog.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;

  JobList& list = m_host.GetJobList();
  int lastPosition = -1;
  // The first selected row is fetched again after each deletion, since deleting moves later rows
  // up; the loop ends when nothing is selected.
  for (int row; (row = list.GetFirstSelectedItem()) >= 0;) {
    const int64_t index = list.GetItemData(row);
    const std::string localFile = list.GetItemText(row, localFileColumn);
    // Into the desktop's trash, so that a Delete can be taken back.
    if (!localFile.empty()) TrashOrRemoveFile(localFile);
    // Only success rows with a real record index are forgotten, by local path and the address in
    // column 2.
    if (success && index > 0 && m_pHistory) m_pHistory->Forget(localFile, list.GetItemText(row, 2));
    list.DeleteItem(row);
    // Indices are 1-based. With 100-byte records, index 3 has its first byte, at offset 200, set
    // to LOG_DELETED_MARK. A row with index 0 only leaves the list.
    if (index > 0) pwrite(fd, &LOG_DELETED_MARK, 1, (index - 1) * recordSize);
    lastPosition = row;
  }
  // In success views the row now at the last deleted position (the one that followed it) is
  // selected, unless that position is 0 or past the end.
  if (success && lastPosition > 0 && lastPosition < list.GetItemCount()) {
    list.SetFocus();
    list.SelectItem(lastPosition);
  }
  close(fd);
}
