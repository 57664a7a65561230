#include "files/DownloadLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "core/JobList.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "files/LogCompanion.h"
#include "files/LogReasons.h"
#include "platform/FileBytes.h"

std::string g_strLogDir;

namespace {

// Copies the text of a fixed buffer into a record field of the same or another
// width, zero-padded, always leaving the field's terminator in place.
template <size_t N>
void PutText(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), n);
}

void PutLittleEndian32(unsigned char* dst, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t GetLittleEndian32(const unsigned char* src) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(src[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Counts the forks this process came out of. A child made by fork shares its
// parent's open day files and with them the lock: it opens its own. Counted in
// the child at fork time rather than compared with getpid() at each record,
// which would cost a system call per record.
unsigned g_nForkGeneration = 0;

void CountFork() { ++g_nForkGeneration; }

// Whether forks are counted; should that fail (no memory), no day file is
// kept open past its record.
bool ForksCounted() {
  static const bool s_bCounted = pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  return s_bCounted;
}

// The day file of one kind of record, kept open between records: opening and
// closing it for every ended download is the larger part of a record's cost.
struct OpenLog {
  std::string path;
  int fd = -1;
  unsigned generation = 0;  // g_nForkGeneration when opened
  dev_t device = 0;
  ino_t inode = 0;

  OpenLog() = default;
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() { Close(); }

  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  bool Open(const std::string& name) {
    Close();
    fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      Close();
      return false;
    }
    path = name;
    generation = g_nForkGeneration;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
  }
  // Whether the open file is still the one the path names (Delete Log may
  // have removed it, or another program replaced it); st gets the path's file.
  bool StillNamed(struct stat& st) const {
    return stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
  }
};

// One per kind and per thread that appends: the lock below keeps threads apart
// as it keeps processes apart, since each has its own open file.
thread_local OpenLog t_SuccessLog;
thread_local OpenLog t_ErrorLog;

// Appends one record of `size` bytes to the day file and returns its index,
// or 0 with errno telling why.
//
// Other processes (the window and the headless command, or two command runs)
// append to the same day file. Under an exclusive lock on the file, its length
// is the end every writer appends at, so the record lands whole and the index
// is its own.
//
// A file whose length is not a multiple of the record size holds the cut
// remnant of a record that some earlier writer, outside any lock we know of,
// did not finish (a crash of an older build, another program): every writer
// of ours holds the lock until its record is whole or taken back. The remnant
// is dropped, so that the new record starts at a record boundary and the file
// reads as whole records again. A record that cannot be written whole (a full
// disk, a quota) is taken back the same way.
//
// written(index) runs after a record has landed, still under the lock.
int AppendRecord(OpenLog& log, const std::string& path, const unsigned char* record, size_t size,
                 const std::function<void(int)>& written) {
  const bool keepOpen = ForksCounted();
  if (log.fd >= 0 && (log.path != path || log.generation != g_nForkGeneration)) log.Close();
  // A file removed or replaced under the open one is opened anew, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (log.fd < 0 && !log.Open(path)) return 0;
    if (!LockExclusive(log.fd)) {
      KeepingErrno([&] { log.Close(); });
      return 0;
    }
    struct stat st {};
    if (!log.StillNamed(st)) {
      log.Close();  // and with it the lock
      continue;
    }
    const off_t boundary = st.st_size - st.st_size % static_cast<off_t>(size);
    int index = 0;
    if ((boundary == st.st_size || ftruncate(log.fd, boundary) == 0) &&
        AppendWholeOrNothing(log.fd, {reinterpret_cast<const char*>(record), size}, boundary)) {
      index = static_cast<int>(boundary / static_cast<off_t>(size)) + 1;
      written(index);
    }
    KeepingErrno([&] {
      flock(log.fd, LOCK_UN);
      if (!keepOpen) log.Close();
    });
    return index;
  }
  errno = ENOENT;
  return 0;
}

template <typename Record>
bool ReadRecords(const std::string& path, LogOrder order, const std::function<void()>& opened,
                 const std::function<void(int, const Record&)>& each, void (*decode)(const unsigned char*, Record&)) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (opened) opened();
  unsigned char bytes[sizeof(Record)];
  auto pass = [&](int index) {
    if (bytes[0] == static_cast<unsigned char>(LOG_DELETED_MARK)) return;
    Record record;
    decode(bytes, record);
    if (each) each(index, record);
  };
  if (order == LogOrder::OldestFirst) {
    for (int index = 1; ReadFull(fd, bytes, sizeof(bytes)) == sizeof(bytes); ++index) pass(index);
  } else {
    // Whole records only; a short last one is not counted.
    struct stat st{};
    const off_t count = fstat(fd, &st) == 0 ? st.st_size / static_cast<off_t>(sizeof(Record)) : 0;
    for (off_t index = count; index >= 1; --index)
      if (pread(fd, bytes, sizeof(bytes), (index - 1) * static_cast<off_t>(sizeof(Record))) ==
          static_cast<ssize_t>(sizeof(bytes)))
        pass(static_cast<int>(index));
  }
  close(fd);
  return true;
}

void DecodeSuccess(const unsigned char* bytes, SuccessLogRecord& r) { std::memcpy(&r, bytes, sizeof(r)); }

void DecodeError(const unsigned char* bytes, ErrorLogRecord& r) {
  std::memcpy(&r, bytes, sizeof(r));
  r.m_nResult = GetLittleEndian32(bytes);
}

}  // namespace

std::string LogFileName(const std::tm& when, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof(name), "%lld-%lld-%d", static_cast<long long>(when.tm_year) + 1900,
                static_cast<long long>(when.tm_mon) + 1, when.tm_mday);
  std::string result(name);
  if (ext) result += ext;
  return result;
}

std::string LogFilePath(const std::tm& when, const char* ext) { return g_strLogDir + LogFileName(when, ext); }

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string FormatLogTime(const std::tm& when) {
  char text[16];
  if (std::strftime(text, sizeof(text), "%H:%M:%S", &when) == 0) return {};
  return text;
}

namespace {

// The fields both record kinds share, on a zeroed record.
template <typename Record>
Record MakeRecord(const PictureTask& task, const std::tm& when) {
  Record record;
  std::memset(&record, 0, sizeof(record));
  PutText(record.m_szTime, FormatLogTime(when));
  PutText(record.m_szUrl, task.Url());
  PutText(record.m_szLocalPath, task.LocalPath());
  return record;
}

}  // namespace

int AppendSuccessLog(const PictureTask& task, const std::tm& when) {
  const auto record = MakeRecord<SuccessLogRecord>(task, when);
  unsigned char bytes[sizeof(record)];
  std::memcpy(bytes, &record, sizeof(bytes));
  const std::string path = LogFilePath(when, ".sog");
  return AppendRecord(t_SuccessLog, path, bytes, sizeof(bytes),
                      [&](int index) { KeepWholeAddress(path, index, task.Url(), sizeof(record.m_szUrl)); });
}

int AppendErrorLog(const PictureTask& task, int result, const std::tm& when) {
  const auto record = MakeRecord<ErrorLogRecord>(task, when);
  unsigned char bytes[sizeof(record)];
  std::memcpy(bytes, &record, sizeof(bytes));
  PutLittleEndian32(bytes, result);
  const std::string path = LogFilePath(when, ".eog");
  return AppendRecord(t_ErrorLog, path, bytes, sizeof(bytes), [&](int index) {
    KeepWholeAddress(path, index, task.Url(), sizeof(record.m_szUrl));
    KeepReason(path, index, task.m_strReason);
  });
}

bool ReadSuccessLog(const std::string& path, const std::function<void(int index, const SuccessLogRecord&)>& each,
                    LogOrder order, const std::function<void()>& opened) {
  return ReadRecords<SuccessLogRecord>(path, order, opened, each, &DecodeSuccess);
}

bool ReadErrorLog(const std::string& path, const std::function<void(int index, const ErrorLogRecord&)>& each,
                  LogOrder order, const std::function<void()>& opened) {
  return ReadRecords<ErrorLogRecord>(path, order, opened, each, &DecodeError);
}

const char* ErrorStatusText(int result) {
  switch (result) {
    case DL_NETWORK_ERROR: return "Network Error";
    case DL_IMPROPER_SIZE: return "Improper File in Size";
    default: return "To be Continued";
  }
}

int ErrorStatusImage(int result) {
  switch (result) {
    case DL_NETWORK_ERROR: return ROW_IMAGE_NETWORK;
    case DL_IMPROPER_SIZE: return ROW_IMAGE_SIZE;
    default: return ROW_IMAGE_CONTINUE;
  }
}

int WholeRecords(off_t bytes, size_t recordSize) {
  return bytes <= 0 ? 0 : static_cast<int>(std::min<off_t>(bytes / static_cast<off_t>(recordSize), INT32_MAX));
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool DeleteDayLog(const std::string& path) {
  if (unlink(path.c_str()) != 0) return false;
  unlink(CompanionPath(path).c_str());
  unlink(ReasonsPath(path).c_str());
  return true;
}
