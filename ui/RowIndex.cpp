/*
 * Keeps each row's item data in a deque and, for each distinct value, the key of its first row and
 * how many rows hold it. Insert, Erase and Set change both. First-row keys move through Shift or
 * through m_nBase. Find reads the map alone.
 */
#include "ui/RowIndex.h"

// One hash lookup: the row is the key minus the current base.
int CRowIndex::Find(int64_t data) const {
  const auto it = m_First.find(data);
  return it == m_First.end() ? -1 : static_cast<int>(RowOf(it->second));
}

bool CRowIndex::IsFirst(int row) const {
  const auto it = m_First.find(At(row));
  return it != m_First.end() && RowOf(it->second) == row;
}

void CRowIndex::Shift(int from, int to, int64_t delta) {
  // Walked so that a renumbered row never looks like a row still to come.
  if (delta > 0) {
    // An ascending walk would go wrong. If rows 3 and 4 both held X with 3 first, row 3's key
    // would become 4, would then match row 4 and would move again.
    for (int r = to - 1; r >= from; --r)
      if (IsFirst(r)) m_First[At(r)].key += delta;
  } else {
    for (int r = from; r < to; ++r)
      if (IsFirst(r)) m_First[At(r)].key += delta;
  }
}

// The row's data must already be in the index. A successor gets its position from before the
// erase, and Erase's Shift then moves it with the others.
void CRowIndex::Leave(int row, int from) {
  const int64_t data = At(row);
  const auto it = m_First.find(data);
  const bool wasFirst = RowOf(it->second) == row;
  if (--it->second.count == 0) {
    m_First.erase(it);
    return;
  }
  if (!wasFirst) return;
  for (int r = from; r < Size(); ++r) {
    if (At(r) == data) {
      it->second.key = r + m_nBase;
      return;
    }
  }
}

void CRowIndex::Join(int row, int64_t data) {
  const auto [it, added] = m_First.try_emplace(data, Entry{row + m_nBase, 1});
  if (added) return;
  ++it->second.count;
  if (row < RowOf(it->second)) it->second.key = row + m_nBase;
}

void CRowIndex::Insert(int row, int64_t data) {
  const int n = Size();
  // Renumbers the shorter side. With 10 rows and an insert at 2, rows 0 and 1 take -1 and the base
  // drops, so rows 2 to 9 gain one without being touched.
  if (n - row <= row) {
    Shift(row, n, +1);
  } else {
    Shift(0, row, -1);
    --m_nBase;
  }
  m_RowData.insert(m_RowData.begin() + row, data);
  // Runs after the insert so that the positions are current; a new row above the old first becomes
  // the first.
  Join(row, data);
}

void CRowIndex::Erase(int row) {
  Leave(row, row + 1);
  const int n = Size();
  if (n - 1 - row <= row) {
    Shift(row + 1, n, -1);
  } else {
    Shift(0, row, +1);
    ++m_nBase;
  }
  m_RowData.erase(m_RowData.begin() + row);
}

void CRowIndex::Set(int row, int64_t data) {
  if (At(row) == data) return;
  // Leave reads At(row), so it must run before the overwrite.
  Leave(row, row + 1);
  m_RowData[static_cast<size_t>(row)] = data;
  Join(row, data);
}

void CRowIndex::Assign(const std::vector<int64_t>& rowData) {
  Clear();
  m_RowData.assign(rowData.begin(), rowData.end());
  // Rebuilds from nothing with the base at 0, so the earliest row of each value is its first.
  for (int r = 0; r < Size(); ++r) Join(r, At(r));
}

void CRowIndex::Clear() {
  m_RowData.clear();
  m_First.clear();
  m_nBase = 0;
}
