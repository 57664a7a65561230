#pragma once
// A report-style list that sorts its rows when a column title is clicked, by
// one column or, with Ctrl, by several, and shows each sorted column's
// direction as an arrow. The sort state belongs to column positions and lasts
// as long as the view, whatever columns are shown meanwhile.
#include <QByteArray>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

class CSortHeaderCtrl;

class CMultiColumnSortListView : public QTreeWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxSortColumns = 64;
  // Where a cell keeps its own bytes; its shown text is only their picture.
  static constexpr int kBytesRole = Qt::UserRole + 2;

  explicit CMultiColumnSortListView(QWidget* parent = nullptr);

  // A click on column nCol's title; bAdd: Ctrl was held.
  void SortByColumn(int nCol, bool bAdd);

  CSortHeaderCtrl* SortHeader() const { return m_pHeader; }
  // The columns of the current sort, most significant first.
  const std::vector<int>& SortColumns() const { return m_nSortColumns; }
  static QByteArray CellBytes(const QTreeWidgetItem* item, int nCol);

 protected:
  // The rows have been put in a new order: row i now is the row order[i] was.
  virtual void RowsReordered(const std::vector<int>& order) = 0;
  // True while a sort takes the rows out and puts them back.
  bool IsReordering() const { return m_bReordering; }

 private:
  // One stable pass over the row order by the text of column nCol.
  void ListSortPass(std::vector<int>& order, int nCol, bool bAscending) const;
  void ApplyOrder(const std::vector<int>& order);
  bool IsAscending(int nCol) const { return (m_nAscendingBits >> nCol) & 1U; }
  void FlipAscending(int nCol) { m_nAscendingBits ^= uint64_t{1} << nCol; }

  CSortHeaderCtrl* m_pHeader;
  std::vector<int> m_nSortColumns;
  uint64_t m_nAscendingBits = 0;  // set: the next sort by that column is ascending
  bool m_bReordering = false;
};
