// The job list's row index against a plain list of item data walked row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ui/RowIndex.h"

namespace {

int FirstRow(const std::vector<int64_t>& rows, int64_t data) {
  const auto it = std::find(rows.begin(), rows.end(), data);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

void ExpectSame(const CRowIndex& index, const std::vector<int64_t>& rows, int64_t maxData, const char* after) {
  ASSERT_EQ(index.Size(), static_cast<int>(rows.size())) << after;
  for (int r = 0; r < index.Size(); ++r) ASSERT_EQ(index.At(r), rows[static_cast<size_t>(r)]) << after << " row " << r;
  for (int64_t d = -1; d <= maxData; ++d) ASSERT_EQ(index.Find(d), FirstRow(rows, d)) << after << " data " << d;
}

}  // namespace

// Inserts and deletes at the top, the bottom and in between, on either side
// of the middle, with repeated item data (the Links rows all carry 0): every
// lookup gives the first row, as a walk from the top would.
TEST(RowIndexTest, FindsTheFirstRowAfterEveryChange) {
  std::mt19937 random(20261214);
  constexpr int64_t kMaxData = 40;
  CRowIndex index;
  std::vector<int64_t> rows;
  for (int step = 0; step < 4000; ++step) {
    const int n = static_cast<int>(rows.size());
    const int kind = static_cast<int>(random() % 10);
    const int64_t data = static_cast<int64_t>(random() % (kMaxData + 1));
    const char* what = "";
    if (kind < 4 || n == 0) {
      // Mostly the ends, as the engine fills the list.
      const int pick = static_cast<int>(random() % 3);
      const int row = pick == 0 ? 0 : pick == 1 ? n : static_cast<int>(random() % (n + 1));
      index.Insert(row, data);
      rows.insert(rows.begin() + row, data);
      what = "insert";
    } else if (kind < 7) {
      const int row = static_cast<int>(random() % n);
      index.Erase(row);
      rows.erase(rows.begin() + row);
      what = "erase";
    } else if (kind < 9) {
      const int row = static_cast<int>(random() % n);
      index.Set(row, data);
      rows[static_cast<size_t>(row)] = data;
      what = "set";
    } else if (step % 50 == 0) {
      std::shuffle(rows.begin(), rows.end(), random);
      index.Assign(rows);
      what = "assign";
    } else if (step % 97 == 0) {
      index.Clear();
      rows.clear();
      what = "clear";
    }
    ExpectSame(index, rows, kMaxData, what);
    if (HasFatalFailure()) return;
  }
}
