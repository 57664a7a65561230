/*
 * Implements the job list as plain vectors of columns and rows, which tests can inspect. Bad
 * indexes are ignored: reads return empty strings, 0 or -1, and writes do nothing. The insert
 * calls clamp their position instead. Each row stores its texts by sub-item, plus its item data
 * and a selected flag. The helpers after the overrides read columns and rows back in bulk, or mark
 * rows selected by their text.
 */
#include "MemoryJobList.h"

#include <algorithm>

void MemoryJobList::InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) {
  // A position past the end appends. A negative one also appends, because it becomes a huge
  // size_t.
  const size_t at = std::min(static_cast<size_t>(nCol), columns.size());
  columns.insert(columns.begin() + static_cast<long>(at), Column{title, align, width});
}

void MemoryJobList::DeleteColumn(int nCol) {
  if (nCol >= 0 && nCol < GetColumnCount()) columns.erase(columns.begin() + nCol);
}

int MemoryJobList::InsertItem(int nItem, const std::string& text, int nImage) {
  // The position is clamped to 0..count, and the index actually used is returned.
  const int at = std::clamp(nItem, 0, GetItemCount());
  Row row;
  row.texts = {text};
  row.image = nImage;
  rows.insert(rows.begin() + at, row);
  return at;
}

void MemoryJobList::SetItemText(int nItem, int nSubItem, const std::string& text) {
  if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0) return;
  auto& texts = rows[static_cast<size_t>(nItem)].texts;
  // Writing a later sub-item pads the gap with empty strings.
  if (texts.size() <= static_cast<size_t>(nSubItem)) texts.resize(static_cast<size_t>(nSubItem) + 1);
  texts[static_cast<size_t>(nSubItem)] = text;
}

std::string MemoryJobList::GetItemText(int nItem, int nSubItem) const {
  if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0) return {};
  const auto& texts = rows[static_cast<size_t>(nItem)].texts;
  return static_cast<size_t>(nSubItem) < texts.size() ? texts[static_cast<size_t>(nSubItem)] : std::string();
}

void MemoryJobList::SetItemData(int nItem, int64_t data) {
  if (nItem >= 0 && nItem < GetItemCount()) rows[static_cast<size_t>(nItem)].data = data;
}

int64_t MemoryJobList::GetItemData(int nItem) const {
  // An out-of-range row gives 0, the same as a row whose data is 0.
  return nItem >= 0 && nItem < GetItemCount() ? rows[static_cast<size_t>(nItem)].data : 0;
}

void MemoryJobList::DeleteItem(int nItem) {
  if (nItem >= 0 && nItem < GetItemCount()) rows.erase(rows.begin() + nItem);
}

int MemoryJobList::FindItemByData(int64_t data) const {
  // Returns the first matching row, so duplicate data finds the lowest index.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].data == data) return static_cast<int>(i);
  return -1;
}

int MemoryJobList::GetFirstSelectedItem() const {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].selected) return static_cast<int>(i);
  return -1;
}

void MemoryJobList::SelectItem(int nItem) {
  if (nItem < 0 || nItem >= GetItemCount()) return;
  // Selection only accumulates: nothing here clears it. The last row selected takes the focus.
  rows[static_cast<size_t>(nItem)].selected = true;
  focusedRow = nItem;
}

std::vector<std::string> MemoryJobList::ColumnTitles() const {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.title);
  return out;
}

std::vector<std::string> MemoryJobList::Column0() const {
  std::vector<std::string> out;
  // A row with no texts shows as an empty string.
  for (const auto& r : rows) out.push_back(r.texts.empty() ? std::string() : r.texts[0]);
  return out;
}

std::vector<int64_t> MemoryJobList::ItemData() const {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.data);
  return out;
}

void MemoryJobList::SelectWhere(int column, const std::string& text) {
  // A negative column becomes a huge size_t and matches no row. Like SelectItem, this only adds to
  // the selection.
  for (auto& r : rows)
    if (static_cast<size_t>(column) < r.texts.size() && r.texts[static_cast<size_t>(column)] == text)
      r.selected = true;
}
