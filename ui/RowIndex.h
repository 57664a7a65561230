#pragma once
// The job list's item data by row, and the first row holding a given item
// data, found without walking the rows: every progress message of a download
// looks its row up by task id, so the lookup must not grow with the list.
//
// A row's position is kept as key - m_nBase. Rows are mostly inserted at the
// top or the bottom and deleted near the top (the oldest downloads end first),
// so an insert or a delete renumbers only the rows on its shorter side: the
// other side moves with m_nBase.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

class CRowIndex {
 public:
  int Size() const { return static_cast<int>(m_RowData.size()); }
  // Item data of a row (0 <= row < Size()).
  int64_t At(int row) const { return m_RowData[static_cast<size_t>(row)]; }
  // The first row holding data, or -1.
  int Find(int64_t data) const;

  void Insert(int row, int64_t data);
  void Erase(int row);
  void Set(int row, int64_t data);
  // The rows in their new order, after a sort.
  void Assign(const std::vector<int64_t>& rowData);
  void Clear();

 private:
  struct Entry {
    int64_t key;  // of the first row holding the data
    int count;    // rows holding it
  };
  int64_t RowOf(const Entry& e) const { return e.key - m_nBase; }
  bool IsFirst(int row) const;
  // Renumbers rows [from, to) by delta, only where they are the first of their data.
  void Shift(int from, int to, int64_t delta);
  // A row leaves the entry of its data; when it was the first, the next row
  // from `from` on holding the data takes its place.
  void Leave(int row, int from);
  void Join(int row, int64_t data);

  std::deque<int64_t> m_RowData;
  std::unordered_map<int64_t, Entry> m_First;
  int64_t m_nBase = 0;
};
