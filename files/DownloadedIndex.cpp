#include "files/DownloadedIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/BoundedText.h"
#include "files/DownloadLog.h"
#include "files/LogCompanion.h"
#include "platform/FileBytes.h"

namespace {

constexpr size_t FIRST_SLOTS = 1024;
// Records read at once while building: a day file of a million records is
// read through a buffer of under half a megabyte.
constexpr size_t RECORDS_PER_READ = 1024;

constexpr uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr uint64_t FNV_PRIME = 1099511628211ULL;

uint64_t HashBytes(uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV_PRIME;
  }
  return hash;
}

// Spreads every bit of the hash over the low ones the table's slot is taken from.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::string_view DownloadedIndex::FolderOf(std::string_view localPath) {
  const size_t slash = localPath.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : localPath.substr(0, slash);
}

uint64_t DownloadedIndex::Key(std::string_view folder, std::string_view url) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // The NUL between them keeps ("/a", "b/c") apart from ("/ab", "/c"): neither part holds one.
  uint64_t hash = HashBytes(FNV_OFFSET, folder);
  hash = HashBytes(hash, std::string_view("\0", 1));
  hash = Mix(HashBytes(hash, url));
  return hash != 0 ? hash : 1;
}

void DownloadedIndex::Grow() {
  std::vector<uint64_t> old;
  old.swap(m_Slots);
  m_Slots.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, 0);
  for (const uint64_t key : old) {
    if (key == 0) continue;
    size_t slot = SlotOf(key);
    while (m_Slots[slot] != 0) slot = (slot + 1) & (m_Slots.size() - 1);
    m_Slots[slot] = key;
  }
}

void DownloadedIndex::Add(uint64_t key) {
  if (key == 0) key = 1;
  if ((m_nCount + 1) * 4 > m_Slots.size() * 3) Grow();
  size_t slot = SlotOf(key);
  while (m_Slots[slot] != 0) slot = (slot + 1) & (m_Slots.size() - 1);
  m_Slots[slot] = key;
  ++m_nCount;
}

void DownloadedIndex::AddAll(const DownloadedIndex& other) {
  for (const uint64_t key : other.m_Slots)
    if (key != 0) Add(key);
}

bool DownloadedIndex::Contains(uint64_t key) const {
  if (m_Slots.empty()) return false;
  if (key == 0) key = 1;
  for (size_t slot = SlotOf(key); m_Slots[slot] != 0; slot = (slot + 1) & (m_Slots.size() - 1))
    if (m_Slots[slot] == key) return true;
  return false;
}

bool DownloadedIndex::Remove(uint64_t key) {
  if (m_Slots.empty()) return false;
  if (key == 0) key = 1;
  const size_t mask = m_Slots.size() - 1;
  size_t hole = SlotOf(key);
  while (m_Slots[hole] != key) {
    if (m_Slots[hole] == 0) return false;
    hole = (hole + 1) & mask;
  }
  // Backward shift: each later key of the run that may stand in the hole
  // moves into it, so that no lookup ever stops short at an emptied slot.
  for (size_t next = (hole + 1) & mask; m_Slots[next] != 0; next = (next + 1) & mask) {
    const size_t home = SlotOf(m_Slots[next]);
    // The key at next may move to hole when its home does not lie in (hole, next].
    const bool between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (between) continue;
    m_Slots[hole] = m_Slots[next];
    hole = next;
  }
  m_Slots[hole] = 0;
  --m_nCount;
  return true;
}

bool DownloadedIndex::AddDayLog(const std::string& path, bool remove) { return ReadDayLog(path, -1, remove, nullptr); }

bool DownloadedIndex::ReadDayLog(const std::string& path, off_t limit, bool remove, const std::atomic<bool>* stop) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
  if (limit >= 0 && limit < size) size = limit;
  const LogCompanion whole = LogCompanion::Load(path, WholeRecords(size, sizeof(SuccessLogRecord)));
  const auto buffer = std::make_unique<SuccessLogRecord[]>(RECORDS_PER_READ);
  auto* bytes = reinterpret_cast<unsigned char*>(buffer.get());
  int index = 0;
  off_t left = limit;
  for (;;) {
    size_t wanted = RECORDS_PER_READ * sizeof(SuccessLogRecord);
    if (limit >= 0 && static_cast<off_t>(wanted) > left) wanted = static_cast<size_t>(left);
    const size_t got = ReadFull(fd, bytes, wanted);
    left -= static_cast<off_t>(got);
    // A cut last record is no record.
    for (size_t i = 0; i < got / sizeof(SuccessLogRecord); ++i) {
      ++index;
      const SuccessLogRecord& r = buffer[i];
      if (r.m_szTime[0] == LOG_DELETED_MARK) continue;
      const uint64_t key = Key(FolderOf(BoundedView(r.m_szLocalPath)), whole.Url(index, BoundedView(r.m_szUrl)));
      if (remove) {
        Remove(key);
      } else {
        Add(key);
      }
    }
    if (got < RECORDS_PER_READ * sizeof(SuccessLogRecord) || (stop && *stop)) break;
  }
  close(fd);
  return true;
}

std::vector<DownloadedIndex::DayLog> DownloadedIndex::ListDayLogs(const std::string& logDir) {
  std::vector<DayLog> logs;
  DIR* dir = opendir(logDir.c_str());
  if (!dir) return logs;
  std::string folder = logDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= 4 || !name.ends_with(".sog")) continue;
    DayLog log{folder + std::string(name)};
    struct stat st {};
    if (stat(log.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    log.size = st.st_size;
    logs.push_back(std::move(log));
  }
  closedir(dir);
  return logs;
}

DownloadedIndex DownloadedIndex::FromLogs(const std::vector<DayLog>& logs, const std::atomic<bool>* stop) {
  DownloadedIndex index;
  for (const DayLog& log : logs) {
    if (stop && *stop) break;
    index.ReadDayLog(log.path, log.size, false, stop);
  }
  return index;
}
