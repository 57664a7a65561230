#pragma once
// The job list: the top right pane of the main window, a report-style list
// of rows with text columns, a row picture and item data. The engine fills
// it through JobList; the view itself never changes a row's item data. It
// sorts by column clicks, offers the per-row commands in its context menu,
// asks the frame to delete on the Delete key and hands the selected picture
// to the preview.
//
// A cell keeps the bytes it was given; the shown text is only their picture
// (a byte that is not UTF-8 shows as U+FFFD) and is never read back.
#include <QIcon>
#include <array>
#include <string>

#include "core/JobList.h"
#include "ui/MultiColumnSortListView.h"
#include "ui/RowIndex.h"

class CUrlListView : public CMultiColumnSortListView, public JobList {
  Q_OBJECT
 public:
  static constexpr int kRowImageCount = 6;
  // Where a row keeps the index of its picture (on column 0).
  static constexpr int kImageRole = Qt::UserRole + 1;

  // Created with the Download columns.
  explicit CUrlListView(QWidget* parent = nullptr);
  ~CUrlListView() override;

  // JobList
  int GetColumnCount() const override;
  void InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) override;
  void DeleteColumn(int nCol) override;
  int GetItemCount() const override;
  int InsertItem(int nItem, const std::string& text, int nImage) override;
  void SetItemText(int nItem, int nSubItem, const std::string& text) override;
  void SetItemTip(int nItem, const std::string& tip) override;
  std::string GetItemText(int nItem, int nSubItem) const override;
  void SetItemData(int nItem, int64_t data) override;
  int64_t GetItemData(int nItem) const override;
  void DeleteItem(int nItem) override;
  void DeleteAllItems() override;
  int FindItemByData(int64_t data) const override;
  int GetFirstSelectedItem() const override;
  void SelectItem(int nItem) override;
  void SetFocus() override;

  // A column width given in pixels of an 8-point MS Sans Serif, at the list's
  // own font and style; bPicture: the column shows the row pictures.
  int ScaledWidth(int designWidth, bool bPicture) const;

  // The row's picture index (ROW_IMAGE_...), or -1.
  int GetItemImage(int nItem) const;
  std::string GetColumnTitle(int nCol) const;
  ColumnAlign GetColumnAlign(int nCol) const;
  // The picture of a row picture index, or an empty icon.
  QIcon RowIcon(int nImage) const;

  // A command of the context menu (ID_COPY_FILENAME ... ID_DELETE_ITEM) on the first selected row.
  void OnListCommand(int id);
  // The columns the commands take in the category shown, or -1 when it has none.
  static int FileColumn(int category);
  static int UrlColumn(int category);

 signals:
  // The view asks the frame to carry out a command of the main menu.
  void commandRequested(int id);
  // A row became selected in a view of pictures: the frame previews its column 1.
  void previewRequested(const std::string& path);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void RowsReordered(const std::vector<int>& order) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void doItemsLayout() override;

 private:
  void ApplyHeaderAlignment(int nCol);
  void OnSelectionChanged(const QItemSelection& selected);
  // The first selected row's bytes in a column; false when there is no such row or column.
  bool SelectedCell(int nCol, std::string& text) const;

  std::vector<ColumnAlign> m_ColumnAlign;  // one per column: the list's own column count
  std::array<QIcon, kRowImageCount> m_RowIcons;
  CRowIndex m_Rows;  // item data by row, and the row of an item data
  bool m_bLayoutPending = true;  // rows came or went: the next layout repaints them all
};
