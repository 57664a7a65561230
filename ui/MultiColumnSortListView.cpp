#include "ui/MultiColumnSortListView.h"

#include <QItemSelection>
#include <algorithm>
#include <numeric>

#include "core/AsciiCase.h"
#include "ui/SortHeaderCtrl.h"

namespace {

// Keys compare as text without regard to letter case, byte by byte: numbers
// are text too, so "100" < "20" < "5". Each key is folded once, then compared
// as plain bytes (unsigned, the shorter first on a tie).
QByteArray FoldCase(QByteArray text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

}  // namespace

CMultiColumnSortListView::CMultiColumnSortListView(QWidget* parent)
    : QTreeWidget(parent), m_pHeader(new CSortHeaderCtrl(this)) {
  setHeader(m_pHeader);
  // Qt's own sorting stays off (it would also make the titles unclickable).
  setSortingEnabled(false);
  m_pHeader->setSectionsClickable(true);
  connect(m_pHeader, &CSortHeaderCtrl::sortRequested, this, &CMultiColumnSortListView::SortByColumn);
}

QByteArray CMultiColumnSortListView::CellBytes(const QTreeWidgetItem* item, int nCol) {
  return item ? item->data(nCol, kBytesRole).toByteArray() : QByteArray();
}

void CMultiColumnSortListView::SortByColumn(int nCol, bool bAdd) {
  if (nCol < 0 || nCol >= kMaxSortColumns) return;
  std::vector<int> order(static_cast<size_t>(topLevelItemCount()));
  std::iota(order.begin(), order.end(), 0);

  if (!bAdd) {
    m_pHeader->ClearAllSortArrows();
    m_nSortColumns.assign(1, nCol);
  } else {
    // Clicked again, a column becomes the least significant key.
    std::erase(m_nSortColumns, nCol);
    m_nSortColumns.push_back(nCol);
  }
  // The least significant key first: each stable pass keeps the order of the
  // rows it finds equal, so the first column's pass, run last, decides.
  for (size_t i = m_nSortColumns.size(); i-- > 0;) {
    const int c = m_nSortColumns[i];
    if (i + 1 == m_nSortColumns.size()) {
      const bool ascending = IsAscending(c);
      ListSortPass(order, c, ascending);
      m_pHeader->SetSortArrow(c, ascending);
      FlipAscending(c);
    } else {
      // Its bit was flipped after its own sort: the inverse is the direction it has.
      ListSortPass(order, c, !IsAscending(c));
    }
  }
  ApplyOrder(order);
}

void CMultiColumnSortListView::ListSortPass(std::vector<int>& order, int nCol, bool bAscending) const {
  struct Key {
    QByteArray text;
    int row;
  };
  std::vector<Key> keys;
  keys.reserve(order.size());
  for (int row : order) keys.push_back({FoldCase(CellBytes(topLevelItem(row), nCol)), row});
  if (bAscending)
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
  else
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return b.text < a.text; });
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].row;
}

void CMultiColumnSortListView::ApplyOrder(const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  bool moved = false;
  for (int i = 0; i < n && !moved; ++i) moved = order[static_cast<size_t>(i)] != i;
  if (!moved) return;

  // Rows keep their selection and the focus across the sort, as list rows do.
  std::vector<char> selected(order.size(), 0);
  for (const QItemSelectionRange& range : selectionModel()->selection())
    if (!range.parent().isValid())
      for (int r = range.top(); r <= range.bottom(); ++r) selected[static_cast<size_t>(r)] = 1;
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;

  m_bReordering = true;
  const QList<QTreeWidgetItem*> taken = invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> sorted;
  sorted.reserve(n);
  for (int row : order) sorted.append(taken[row]);
  invisibleRootItem()->addChildren(sorted);

  QItemSelection selection;
  const int lastColumn = std::max(0, columnCount() - 1);
  for (int i = 0; i < n;) {
    if (!selected[static_cast<size_t>(order[static_cast<size_t>(i)])]) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < n && selected[static_cast<size_t>(order[static_cast<size_t>(end + 1)])]) ++end;
    selection.select(model()->index(i, 0), model()->index(end, lastColumn));
    i = end + 1;
  }
  if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::Select);
  if (current >= 0) {
    const auto at = std::find(order.begin(), order.end(), current) - order.begin();
    selectionModel()->setCurrentIndex(model()->index(static_cast<int>(at), 0), QItemSelectionModel::NoUpdate);
  }
  m_bReordering = false;
  RowsReordered(order);
}
