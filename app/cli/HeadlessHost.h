#pragma once
// What the engine shows when there is no window: no job list, no preview;
// the status texts are kept for the last line the command prints.
#include <string>

#include "engine/FrameHost.h"

class HeadlessJobList : public JobList {
 public:
  int GetColumnCount() const override { return 0; }
  void InsertColumn(int, const std::string&, ColumnAlign, int) override {}
  void DeleteColumn(int) override {}
  int GetItemCount() const override { return 0; }
  int InsertItem(int, const std::string&, int) override { return -1; }
  void SetItemText(int, int, const std::string&) override {}
  std::string GetItemText(int, int) const override { return {}; }
  void SetItemData(int, int64_t) override {}
  int64_t GetItemData(int) const override { return 0; }
  void DeleteItem(int) override {}
  void DeleteAllItems() override {}
  int FindItemByData(int64_t) const override { return -1; }
  int GetFirstSelectedItem() const override { return -1; }
  void SelectItem(int) override {}
  void SetFocus() override {}
};

class HeadlessHost : public FrameHost {
 public:
  JobList& GetJobList() override { return m_list; }
  void SetPaneText(int pane, const std::string& text) override;
  void ClearPicture() override {}
  // The command tells a page that could not be read in a line of its own, and
  // a picture asked again in its result's reason.
  void ShowMessage(const std::string&, int) override {}
  const std::string& PaneText(int pane) const { return pane == PANE_PAGE ? m_page : m_message; }

 private:
  HeadlessJobList m_list;
  std::string m_message = "Download picture";
  std::string m_page;
};
