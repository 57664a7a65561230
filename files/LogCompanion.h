#pragma once
// The companion files of the day logs. A record's address field holds 159
// bytes; a longer address is cut there, and the whole address is kept in a
// text file beside the day file ("2026-12-14.sol" beside "2026-12-14.sog",
// ".eol" beside ".eog"): one line per such record, its index, a tab, the
// address bytes as they are, a line feed. The records stay as they were, so
// the logs stay readable by any reader that knows only the records.
#include <string>
#include <string_view>
#include <unordered_map>

// The companion of a day file: its extension's last letter "g" becomes "l".
std::string CompanionPath(const std::string& logPath);

// Keeps the whole address of record `index` of the day file when it does not
// fit a field of fieldSize bytes (terminator included); nothing otherwise.
// The caller holds the day file's lock, which keeps the companion's lines
// whole and in step with the records. An address holding a line feed cannot
// be kept as one line: its record keeps the cut address alone.
void KeepWholeAddress(const std::string& logPath, int index, std::string_view url, size_t fieldSize);

// The whole addresses of one day file, read once for a view.
class LogCompanion {
 public:
  // Empty when the companion is missing or cannot be read. A line whose
  // address passes URL_MAX_LENGTH bytes (more than the program ever writes)
  // is passed over like a damaged one, and costs no more memory than a whole
  // one. Lines for indexes above maxIndex (the day file's record count) are
  // passed over, so that memory stays within maxIndex addresses whatever the
  // file holds.
  static LogCompanion Load(const std::string& logPath, int maxIndex);
  // The whole address of record `index` whose field reads `field`: the
  // companion's line when it continues that field, else the field itself
  // (a line missing, damaged or not matching the record).
  std::string_view Url(int index, std::string_view field) const;

 private:
  std::unordered_map<int, std::string> m_urls;
};
