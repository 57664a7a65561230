/*
 * Builds the job list's header for a category. Each category maps to one constant table of title,
 * alignment and width, and Insert adds that table's entries left to right, so the table order is
 * the column order. InsertJobColumns expects an empty header, so ClearJobList comes first. The
 * static_asserts keep the error and link tables matched to the reason-column constants used when
 * rows are filled.
 */
#include "engine/JobColumns.h"

#include <iterator>

#include "core/Category.h"

namespace {

struct Column {
  const char* title;
  ColumnAlign align;
  int width;
};

constexpr Column kDownloadColumns[] = {{"File Name", ColumnAlign::Left, 200}, {"Percent", ColumnAlign::Right, 60},
                                       {"URL", ColumnAlign::Left, 200},       {"Size", ColumnAlign::Right, 50},
                                       {"Width", ColumnAlign::Right, 50},     {"Height", ColumnAlign::Right, 50}};
constexpr Column kSuccessColumns[] = {{"Complete Time", ColumnAlign::Left, 100},
                                      {"Local File", ColumnAlign::Right, 250},
                                      {"URL", ColumnAlign::Left, 500}};
constexpr Column kErrorColumns[] = {{"Status", ColumnAlign::Left, 100},
                                    {"Complete Time", ColumnAlign::Left, 100},
                                    {"Local File", ColumnAlign::Right, 250},
                                    {"URL", ColumnAlign::Left, 500},
                                    {"Reason", ColumnAlign::Left, 250}};
static_assert(std::size(kErrorColumns) == ERROR_REASON_COLUMN + 1);
constexpr Column kLinkColumns[] = {{"Seek pictures in these links now", ColumnAlign::Left, 700},
                                   {"Reason", ColumnAlign::Left, 250}};
static_assert(std::size(kLinkColumns) == LINKS_REASON_COLUMN + 1);

template <size_t N>
void Insert(JobList& list, const Column (&columns)[N]) {
  for (size_t i = 0; i < N; ++i)
    list.InsertColumn(static_cast<int>(i), columns[i].title, columns[i].align, columns[i].width);
}

}  // namespace

void ClearJobList(JobList& list) {
  list.DeleteAllItems();
  // Column 0 is deleted as many times as there were columns at the start, since each deletion
  // moves the next column down to index 0.
  for (int n = list.GetColumnCount(); n > 0; --n) list.DeleteColumn(0);
}

void InsertJobColumns(JobList& list, int category) {
  switch (category) {
    case CAT_DOWNLOADED_TODAY:
    case CAT_DOWNLOADED_DAY:
      Insert(list, kSuccessColumns);
      break;
    case CAT_ERROR_TODAY:
    case CAT_ERROR_DAY:
      Insert(list, kErrorColumns);
      break;
    case CAT_LINKS:
      Insert(list, kLinkColumns);
      break;
    // Every other category value, unknown ones included, gets the six download columns.
    default:
      Insert(list, kDownloadColumns);
      break;
  }
}
