/*
 * An in-memory JobList and a FrameHost that owns one, so the engine can run with no widgets.
 * MemoryJobList keeps its columns and rows public for tests to read or set. MemoryHost hands its
 * list to the engine and records pane texts, the last message and how many times the picture was
 * cleared.
 */
#pragma once
// A job list kept in memory, and a frame host around it, for driving the
// engine without widgets.
#include <string>
#include <vector>

#include "engine/FrameHost.h"

class MemoryJobList : public JobList {
 public:
  struct Column {
    std::string title;
    ColumnAlign align;
    int width;
  };
  struct Row {
    // texts[0] is column 0. Later entries are sub-items, which grow as they are set.
    std::vector<std::string> texts;
    int image = 0;
    int64_t data = 0;
    bool selected = false;
  };

  std::vector<Column> columns;
  std::vector<Row> rows;
  // -1 until SelectItem is called.
  int focusedRow = -1;

  int GetColumnCount() const override { return static_cast<int>(columns.size()); }
  void InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) override;
  void DeleteColumn(int nCol) override;
  int GetItemCount() const override { return static_cast<int>(rows.size()); }
  int InsertItem(int nItem, const std::string& text, int nImage) override;
  void SetItemText(int nItem, int nSubItem, const std::string& text) override;
  std::string GetItemText(int nItem, int nSubItem) const override;
  void SetItemData(int nItem, int64_t data) override;
  int64_t GetItemData(int nItem) const override;
  void DeleteItem(int nItem) override;
  void DeleteAllItems() override { rows.clear(); }
  int FindItemByData(int64_t data) const override;
  int GetFirstSelectedItem() const override;
  void SelectItem(int nItem) override;
  void SetFocus() override {}

  std::vector<std::string> ColumnTitles() const;
  std::vector<std::string> Column0() const;
  std::vector<int64_t> ItemData() const;
  void SelectWhere(int column, const std::string& text);
};

class MemoryHost : public FrameHost {
 public:
  MemoryJobList list;
  // The two panes start with these texts.
  std::string pane[2] = {"Download picture", "Seek picture from page"};
  std::string message;
  int clearedPictures = 0;

  JobList& GetJobList() override { return list; }
  // p is used unchecked, so it must be 0 or 1.
  void SetPaneText(int p, const std::string& text) override { pane[p] = text; }
  // Only the latest message is kept, and the second argument is ignored.
  void ShowMessage(const std::string& text, int) override { message = text; }
  void ClearPicture() override { ++clearedPictures; }
};
