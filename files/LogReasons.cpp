#include "files/LogReasons.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/FileBytes.h"

namespace {

// Takes one whole line "index<TAB>reason" into reasons; anything else is passed over.
void TakeLine(std::string_view line, int maxIndex, std::unordered_map<int, std::string>& reasons) {
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos || tab + 1 >= line.size()) return;
  int index = 0;
  const auto [stop, error] = std::from_chars(line.data(), line.data() + tab, index);
  if (error != std::errc() || stop != line.data() + tab || index <= 0 || index > maxIndex) return;
  reasons[index] = std::string(line.substr(tab + 1));
}

}  // namespace

std::string ReasonsPath(const std::string& logPath) {
  std::string path = logPath;
  if (!path.empty()) path.back() = 'r';
  return path;
}

void KeepReason(const std::string& logPath, int index, std::string_view reason) {
  if (index <= 0 || reason.empty() || logPath.empty()) return;
  std::string line = std::to_string(index);
  line += '\t';
  const size_t room = REASON_LINE_MAX - line.size() - 1;
  for (char c : reason.substr(0, room)) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  line += '\n';

  const int fd = open(ReasonsPath(logPath).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  int locked;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (locked == 0 && fstat(fd, &st) == 0) {
    // A line a crash left unfinished is ended first, so that it cannot run
    // into this one: it then reads as damaged and is passed over.
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(0, 1, '\n');
    AppendWholeOrNothing(fd, line, st.st_size);
  }
  close(fd);
}

LogReasons LogReasons::Load(const std::string& logPath, int maxIndex) {
  LogReasons loaded;
  if (maxIndex <= 0) return loaded;
  const int fd = open(ReasonsPath(logPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return loaded;
  // One line at most in hand: what is read goes through a buffer of the
  // longest line, and a longer line is skipped up to its end.
  char buffer[REASON_LINE_MAX];
  size_t filled = 0;
  bool skipping = false;
  for (;;) {
    const ssize_t n = read(fd, buffer + filled, sizeof buffer - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
    size_t start = 0;
    for (size_t end; (end = std::string_view(buffer + start, filled - start).find('\n')) != std::string_view::npos;
         start += end + 1) {
      if (!skipping) TakeLine(std::string_view(buffer + start, end), maxIndex, loaded.m_reasons);
      skipping = false;
    }
    std::memmove(buffer, buffer + start, filled - start);
    filled -= start;
    if (filled == sizeof buffer) {
      skipping = true;
      filled = 0;
    }
  }
  close(fd);
  return loaded;
}

std::string_view LogReasons::Reason(int index) const {
  const auto it = m_reasons.find(index);
  return it == m_reasons.end() ? std::string_view() : std::string_view(it->second);
}
