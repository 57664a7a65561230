#pragma once
// The per-day download logs: "%d-%d-%d.sog" (successes) and ".eog" (failures)
// in the Log folder, binary sequences of fixed-size records, no header.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct PictureTask;

extern std::string g_strLogDir;  // program directory + "Log/"

#pragma pack(push, 1)
struct SuccessLogRecord {
  char m_szTime[10];        // "%H:%M:%S", zero-padded
  char m_szUrl[160];
  char m_szLocalPath[260];
};
struct ErrorLogRecord {
  int32_t m_nResult;        // 12, 15, 16 or 17, little-endian
  char m_szTime[10];
  char m_szUrl[160];
  char m_szLocalPath[260];
  char m_Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(SuccessLogRecord) == 430);
static_assert(sizeof(ErrorLogRecord) == 436);

constexpr char LOG_DELETED_MARK = 1;  // first byte of a deleted record

// "2004-7-5" + ext for the local date of `when`.
std::string LogFileName(const std::tm& when, const char* ext);
std::string LogFilePath(const std::tm& when, const char* ext);
// One reading of the local clock, used for both the day file and the record's time.
std::tm LocalNow();
// "%H:%M:%S" of `when`.
std::string FormatLogTime(const std::tm& when);

// Append one record to the day file of `when`; the new record's 1-based index
// (file length before the write / record size + 1), or 0, with errno telling
// the system's reason, when the file cannot be opened or the record cannot be
// written whole (nothing of it then stays in the file). Safe while other
// processes append to the same file: each record lands whole and each index is
// its own. A cut last record left by an earlier crash is dropped first, so the
// new one starts at a record boundary.
// The day file stays open for the next record (per thread); a file deleted or
// replaced meanwhile is opened anew. An address longer than the record's
// field is cut there and kept whole in the day's companion file
// (files/LogCompanion.h); an error record's reason (the task's m_strReason)
// goes into the day's reasons file (files/LogReasons.h), both under the day
// file's lock.
int AppendSuccessLog(const PictureTask& task, const std::tm& when);
int AppendErrorLog(const PictureTask& task, int result, const std::tm& when);

// Read every whole record of a file in order, up to a cut last one; deleted
// records are counted but not passed on. The records are passed as the file
// holds them (read their texts with BoundedView). False when the file cannot
// be opened.
// NewestFirst walks the file from its end, for views that show the newest on
// top; opened, when given, runs once the file is open, before any record.
enum class LogOrder { OldestFirst, NewestFirst };
bool ReadSuccessLog(const std::string& path, const std::function<void(int index, const SuccessLogRecord&)>& each,
                    LogOrder order = LogOrder::OldestFirst, const std::function<void()>& opened = {});
bool ReadErrorLog(const std::string& path, const std::function<void(int index, const ErrorLogRecord&)>& each,
                  LogOrder order = LogOrder::OldestFirst, const std::function<void()>& opened = {});

// Status text and row picture of an error record's result code.
const char* ErrorStatusText(int result);
int ErrorStatusImage(int result);

// How many whole records of recordSize bytes a day file of `bytes` bytes
// holds, at most INT32_MAX: the largest index its side files may name.
int WholeRecords(off_t bytes, size_t recordSize);

bool FileExists(const std::string& path);

// Deletes a day file and, with it, its companion of whole addresses and its
// reasons, so that a later log of that name starts afresh. False, and nothing
// deleted, when the path names no file.
bool DeleteDayLog(const std::string& path);
