#pragma once
// The job list as the engine sees it: a report-style list of rows with text
// columns, a row picture and item data, several rows selectable. The window
// side implements it over a widget; the headless command and the engine's
// tests use the in-memory list.
#include <cstdint>
#include <string>

enum class ColumnAlign { Left, Right };

// Row pictures of the job list's image list.
constexpr int ROW_IMAGE_DOWNLOAD = 0;
constexpr int ROW_IMAGE_LINK = 1;
constexpr int ROW_IMAGE_DONE = 2;
constexpr int ROW_IMAGE_CONTINUE = 3;
constexpr int ROW_IMAGE_NETWORK = 4;
constexpr int ROW_IMAGE_SIZE = 5;

class JobList {
 public:
  virtual ~JobList() = default;

  virtual int GetColumnCount() const = 0;
  virtual void InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) = 0;
  virtual void DeleteColumn(int nCol) = 0;

  virtual int GetItemCount() const = 0;
  // Inserts a row at nItem (clamped to the end) with column 0's text and picture; returns its index.
  virtual int InsertItem(int nItem, const std::string& text, int nImage) = 0;
  virtual void SetItemText(int nItem, int nSubItem, const std::string& text) = 0;
  // Text shown over the whole row where the pointer rests: a failure's
  // reason, whose column may be scrolled out of sight. A list nobody sees
  // keeps none.
  virtual void SetItemTip(int /*nItem*/, const std::string& /*tip*/) {}
  virtual std::string GetItemText(int nItem, int nSubItem) const = 0;
  virtual void SetItemData(int nItem, int64_t data) = 0;
  virtual int64_t GetItemData(int nItem) const = 0;
  virtual void DeleteItem(int nItem) = 0;
  virtual void DeleteAllItems() = 0;
  // The first row (from the top) whose item data equals data, or -1.
  virtual int FindItemByData(int64_t data) const = 0;

  // The first selected row from the top, or -1.
  virtual int GetFirstSelectedItem() const = 0;
  // Selects and focuses one row (others keep their selection).
  virtual void SelectItem(int nItem) = 0;
  // Gives the list the keyboard focus.
  virtual void SetFocus() = 0;
};
