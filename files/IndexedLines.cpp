/*
 * Stores and reads the index, tab, value line files: each append opens the file for appending,
 * writes one whole line through AppendLine and closes it again, and loading streams the file line
 * by line through ReadLines into a map where the last valid line for an index wins.
 */
#include "files/IndexedLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "platform/FileBytes.h"

void AppendIndexedLine(const std::string& path, int index, std::string_view value) {
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string line = std::to_string(index);
  line += '\t';
  line += value;
  line += '\n';
  AppendLine(fd, line);
  close(fd);
}

std::unordered_map<int, std::string> LoadIndexedLines(const std::string& path, size_t valueMax, int maxIndex) {
  std::unordered_map<int, std::string> values;
  if (maxIndex <= 0) return values;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return values;
  constexpr size_t kIndexMax = 10;  // digits of the largest index, INT_MAX
  // The longest valid line is 10 digits, a tab and valueMax bytes: with valueMax 100 that is 111,
  // so a line kept at 112 bytes is too long and is dropped at the next check.
  const size_t lineMax = kIndexMax + 1 + valueMax;
  // One byte more than the longest line: a line kept that long is too long.
  ReadLines(fd, lineMax + 1, [&](std::string& line, off_t, bool ended) {
    if (!ended || line.size() > lineMax) return;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 >= line.size() || line.size() - tab - 1 > valueMax) return;
    int index = 0;
    const auto [stop, error] = std::from_chars(line.data(), line.data() + tab, index);
    if (error != std::errc() || stop != line.data() + tab || index <= 0 || index > maxIndex) return;
    values[index] = line.substr(tab + 1);
  });
  close(fd);
  return values;
}
