#pragma once
// The job list: the top right pane of the main window, a report-style list
// of rows with text columns, a row picture and item data. The engine fills
// it through JobList; the view itself never changes a row's item data.
#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <vector>

#include "core/JobList.h"

class CUrlListView : public QTreeWidget, public JobList {
  Q_OBJECT
 public:
  static constexpr int kRowImageCount = 6;
  // Where a row keeps its item data and the index of its picture (both on column 0).
  static constexpr int kItemDataRole = Qt::UserRole;
  static constexpr int kImageRole = Qt::UserRole + 1;

  // Created with the Download columns.
  explicit CUrlListView(QWidget* parent = nullptr);

  // JobList
  int GetColumnCount() const override;
  void InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) override;
  void DeleteColumn(int nCol) override;
  int GetItemCount() const override;
  int InsertItem(int nItem, const std::string& text, int nImage) override;
  void SetItemText(int nItem, int nSubItem, const std::string& text) override;
  std::string GetItemText(int nItem, int nSubItem) const override;
  void SetItemData(int nItem, int64_t data) override;
  int64_t GetItemData(int nItem) const override;
  void DeleteItem(int nItem) override;
  void DeleteAllItems() override;
  int FindItemByData(int64_t data) const override;
  int GetFirstSelectedItem() const override;
  void SelectItem(int nItem) override;
  void SetFocus() override;

  // The row's picture index (ROW_IMAGE_...), or -1.
  int GetItemImage(int nItem) const;
  std::string GetColumnTitle(int nCol) const;
  ColumnAlign GetColumnAlign(int nCol) const;
  // The picture of a row picture index, or an empty icon.
  QIcon RowIcon(int nImage) const;

 private:
  void ApplyHeaderAlignment(int nCol);

  std::vector<ColumnAlign> m_ColumnAlign;  // one per column: the list's own column count
  std::array<QIcon, kRowImageCount> m_RowIcons;
};
