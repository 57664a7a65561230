#pragma once
// The pictures the success logs hold, for telling a picture already
// downloaded into a folder from a new one. Each success is kept as one 64-bit
// hash of its folder and its whole address, in an open-addressing table: a
// lookup costs one hash and a probe or two, and a million successes take
// 16 MiB. Two different pictures sharing a hash would make the second look
// downloaded: for a new picture among a million, one chance in 10^13.
//
// A success logged twice is held twice, so that deleting one of its records
// leaves the other counting.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <string_view>
#include <vector>

class DownloadedIndex {
 public:
  // The hash of a picture's address in a folder; the folder is taken without
  // its final slashes, so "/a/b/" and "/a/b" are one folder.
  static uint64_t Key(std::string_view folder, std::string_view url);
  // The folder part of a local path: everything before its last slash.
  static std::string_view FolderOf(std::string_view localPath);

  void Add(uint64_t key);
  bool Contains(uint64_t key) const;
  // Takes away one occurrence; false when there was none.
  bool Remove(uint64_t key);
  // Every key of other, added.
  void AddAll(const DownloadedIndex& other);
  size_t Size() const { return m_nCount; }
  // The bytes the table takes.
  size_t MemoryBytes() const { return m_Slots.capacity() * sizeof(uint64_t); }

  void Add(std::string_view folder, std::string_view url) { Add(Key(folder, url)); }
  bool Contains(std::string_view folder, std::string_view url) const { return Contains(Key(folder, url)); }
  bool Remove(std::string_view folder, std::string_view url) { return Remove(Key(folder, url)); }

  // Adds (or, with remove, takes away) every live record of one success log,
  // addresses too long for their record taken whole from its companion file.
  // False when the file cannot be read.
  bool AddDayLog(const std::string& path, bool remove = false);

  // A success log and how long it was when listed: records appended later
  // are not read from it (whoever lists the logs adds those as they come).
  struct DayLog {
    std::string path;
    off_t size = 0;
  };
  // Every success log ("*.sog") in the folder, as it stands.
  static std::vector<DayLog> ListDayLogs(const std::string& logDir);
  // Reads the listed logs; stops early, with what it has, once stop is set.
  static DownloadedIndex FromLogs(const std::vector<DayLog>& logs, const std::atomic<bool>* stop = nullptr);

 private:
  void Grow();
  // Up to limit bytes of the file (-1: all of it).
  bool ReadDayLog(const std::string& path, off_t limit, bool remove, const std::atomic<bool>* stop);
  size_t SlotOf(uint64_t key) const { return static_cast<size_t>(key) & (m_Slots.size() - 1); }

  // 0 marks an empty slot (no key is 0); the size is a power of two, at most
  // three quarters taken.
  std::vector<uint64_t> m_Slots;
  size_t m_nCount = 0;
};
