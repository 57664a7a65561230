#include "files/LogCompanion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "core/PictureTask.h"
#include "platform/FileBytes.h"

std::string CompanionPath(const std::string& logPath) {
  std::string path = logPath;
  if (!path.empty()) path.back() = 'l';
  return path;
}

void KeepWholeAddress(const std::string& logPath, int index, std::string_view url, size_t fieldSize) {
  if (index <= 0 || url.size() < fieldSize || url.find('\n') != std::string_view::npos) return;
  const std::string path = CompanionPath(logPath);
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    std::string line;
    // A line a crash left unfinished is ended first, so that it cannot run
    // into this one: it then reads as damaged and is passed over.
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line += '\n';
    line += std::to_string(index);
    line += '\t';
    line += url;
    line += '\n';
    // A line that cannot be written whole is taken back; the record then
    // keeps its cut address alone.
    AppendWholeOrNothing(fd, line, st.st_size);
  }
  close(fd);
}

LogCompanion LogCompanion::Load(const std::string& logPath) {
  LogCompanion companion;
  const int fd = open(CompanionPath(logPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return companion;

  // Only whole lines of the form index, tab, address count; a later line for
  // the same index (written after its day file was made anew) wins. No address
  // passes URL_MAX_LENGTH bytes: a longer line is damaged, and is read no
  // further than it takes to know that.
  constexpr size_t kIndexMax = 10;  // digits of the largest index, INT_MAX
  constexpr size_t kLineMax = kIndexMax + 1 + URL_MAX_LENGTH;
  ReadLines(fd, kLineMax + 1, [&](std::string& line, off_t, bool ended) {
    // A last line without its line feed was cut by a crash: not taken.
    if (!ended || line.size() > kLineMax) return;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 >= line.size() || line.size() - tab - 1 > URL_MAX_LENGTH) return;
    int index = 0;
    const auto [stop, error] = std::from_chars(line.data(), line.data() + tab, index);
    if (error != std::errc() || stop != line.data() + tab || index <= 0) return;
    companion.m_urls[index] = line.substr(tab + 1);
  });
  close(fd);
  return companion;
}

std::string_view LogCompanion::Url(int index, std::string_view field) const {
  const auto it = m_urls.find(index);
  if (it == m_urls.end()) return field;
  const std::string_view whole = it->second;
  if (whole.size() <= field.size() || !whole.starts_with(field)) return field;
  return whole;
}
