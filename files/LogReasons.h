#pragma once
// Why failed downloads failed, beside the error day logs. An error record
// keeps its result code alone; the words beyond it (the server's status, the
// system's error text, the limit that refused a picture) are kept in a text
// file beside the day file ("2026-12-14.eor" beside "2026-12-14.eog"): one
// line per record that has a reason, its index, a tab, the reason, a line
// feed. The records stay as they are, so any reader that knows only the
// records reads the day file as before.
#include <string>
#include <string_view>
#include <unordered_map>

// No line of the file is longer than this, its line feed included: a longer
// reason is cut, a longer line (a damaged file) is passed over whole.
constexpr size_t REASON_LINE_MAX = 2047;

// The reasons file of a day file: its extension's last letter becomes "r".
std::string ReasonsPath(const std::string& logPath);

// Keeps the reason of record `index` of the day file; nothing for an empty
// reason or an index below 1. Bytes that would break the line (line feeds,
// other control bytes) become "?"; a reason cut to fit the line is cut
// between UTF-8 sequences. The caller holds the day file's lock, which keeps
// the lines whole and in step with the records (AppendErrorLog keeps a
// record's reason under it); a line lands whole or not at all.
void KeepReason(const std::string& logPath, int index, std::string_view reason);

// The reasons of one day file, read once for a view.
class LogReasons {
 public:
  // Empty when the file is missing or cannot be read. Lines for indexes above
  // maxIndex (the day file's record count) are passed over, so that memory
  // stays within maxIndex lines whatever the file holds; no more than one
  // line's worth of a longer line is kept in hand.
  static LogReasons Load(const std::string& logPath, int maxIndex);
  // The reason of record `index`; empty when none was kept. A later line for
  // the same index (written after its day file was made anew) wins.
  std::string_view Reason(int index) const;

 private:
  std::unordered_map<int, std::string> m_reasons;
};
