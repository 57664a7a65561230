#pragma once
// The job list's views of the download logs: today's or a chosen day's
// successes and failures, and Delete on their rows.
#include <ctime>
#include <string>
#include <string_view>

#include "engine/FrameHost.h"

class PictureHistory;

class LogViews {
 public:
  explicit LogViews(FrameHost& host) : m_host(host) {}
  // Where a deleted success record is told, so that its picture may be had again.
  void SetHistory(PictureHistory* history) { m_pHistory = history; }

  void ShowTodaySuccessLog();
  void ShowSuccessLog(const std::string& fileName);
  void ShowTodayErrorLog();
  void ShowErrorLog(const std::string& fileName);
  // Delete while a success or an error view is shown: marks the records,
  // deletes their local files and removes the rows.
  void DeleteSelected();

  const std::string& CurrentLog() const { return m_strCurrentLog; }
  // Whether the list shows the day file of `when` with extension ext.
  bool ShowsDayFile(const std::tm& when, const char* ext) const;

  // A row of a success or an error view at the given position.
  static void InsertSuccessRow(JobList& list, int position, int index, std::string_view time, std::string_view path,
                               std::string_view url);
  // reason: why it failed beyond its result code, "" when not known.
  static void InsertErrorRow(JobList& list, int position, int index, int result, std::string_view time,
                             std::string_view path, std::string_view url, std::string_view reason);

 private:
  // The file is open: the list is emptied and given the view's columns.
  void BeginView(const std::string& path, int category);
  void LoadSuccessLog(const std::string& path, int category);
  void LoadErrorLog(const std::string& path, int category);

  FrameHost& m_host;
  PictureHistory* m_pHistory = nullptr;
  std::string m_strCurrentLog;
  // The file whose records the list shows: unlike m_strCurrentLog it stays
  // when a switch to a file that cannot be opened leaves the list as it was.
  std::string m_strShownLog;
};
