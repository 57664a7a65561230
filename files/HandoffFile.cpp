#include "files/HandoffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/AsciiCase.h"
#include "platform/FileBytes.h"

namespace {

constexpr std::string_view kPicturesExtension = ".pdd";
constexpr std::string_view kLinksExtension = ".wdd";

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// A page worth noting beside the lines: an http or https address that is one line and fits a task.
bool IsPageOfLines(std::string_view page) {
  const bool web = StartsWithFolded(page, "http://") || StartsWithFolded(page, "https://");
  return web && page.size() <= URL_MAX_LENGTH && IsHandoffLine(page);
}

// The side file's line for lines [start, start + length) of the hand-off
// file. Called under the hand-off file's lock, which keeps the two in step; a
// hand-off file begun anew (start 0) begins its side file anew.
void NotePage(const std::string& pagesPath, off_t start, size_t length, std::string_view page) {
  const int flags = O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (start == 0 ? O_TRUNC : 0);
  const int fd = open(pagesPath.c_str(), flags, 0600);
  if (fd < 0) return;
  AppendLine(fd, std::to_string(start) + '\t' + std::to_string(length) + '\t' + std::string(page) + '\n');
  close(fd);
}

// How many grabs' pages a side file may name: far more than one second's grabs.
constexpr size_t kPagesMax = 1000;

// Reads the side file beside a hand-off file: pageOf[i] becomes the index in
// pages of the page whose lines hold line i (which starts at starts[i]), -1
// when none does. Damaged lines and lines past kPagesMax name nothing.
void TakePages(const std::string& pagesPath, const std::vector<off_t>& starts, std::vector<std::string>& pages,
               std::vector<int>& pageOf) {
  pageOf.assign(starts.size(), -1);
  const int fd = open(pagesPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct Span {
    long long start, length;
    int page;
  };
  std::vector<Span> spans;
  constexpr size_t kLineMax = 2 * 20 + 2 + URL_MAX_LENGTH;
  ReadLines(fd, kLineMax + 1, [&](const std::string& line, off_t, bool) {
    if (spans.size() >= kPagesMax || line.size() > kLineMax) return;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return;
    long long start = -1, length = -1;
    const char* const data = line.data();
    const auto [end1, error1] = std::from_chars(data, data + tab1, start);
    const auto [end2, error2] = std::from_chars(data + tab1 + 1, data + tab2, length);
    const std::string_view page = std::string_view(line).substr(tab2 + 1);
    if (error1 != std::errc() || end1 != data + tab1 || error2 != std::errc() || end2 != data + tab2 || start < 0 ||
        length <= 0 || start > LLONG_MAX - length || !IsPageOfLines(page))
      return;
    pages.emplace_back(page);
    spans.push_back({start, length, static_cast<int>(pages.size() - 1)});
  });
  close(fd);
  // Lines and spans both by their offset: one walk pairs them.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  size_t s = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    while (s < spans.size() && spans[s].start + spans[s].length <= starts[i]) ++s;
    if (s < spans.size() && spans[s].start <= starts[i]) pageOf[i] = spans[s].page;
  }
}

}  // namespace

int HandoffNumber(std::time_t now) {
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(now));
  return static_cast<int>(generator() % (HANDOFF_NUMBER_MAX + 1));
}

std::string HandoffFileName(int kind, int number) {
  return std::to_string(number) + std::string(kind == HANDOFF_PICTURES ? kPicturesExtension : kLinksExtension);
}

std::string HandoffFilePath(const std::string& programDir, int kind, int number) {
  return programDir + HandoffFileName(kind, number);
}

bool IsHandoffLine(std::string_view url) {
  return url.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string HandoffPagesPath(const std::string& handoffPath) { return SiblingPath(handoffPath, 'p'); }

bool WriteHandoffFile(const std::string& programDir, int kind, int number, const std::vector<std::string>& urls,
                      std::string_view page) {
  std::string lines;
  for (const std::string& url : urls) {
    if (!IsHandoffLine(url)) continue;
    lines += url;
    lines += "\r\n";
  }
  if (lines.empty()) return urls.empty();
  const std::string path = HandoffFilePath(programDir, kind, number);
  // A reader deletes the file once read; lines written to a file it has
  // deleted would go nowhere, hence a lock on what the path names.
  const int fd = OpenLockedAsNamed(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A full disk must not leave a cut line that the program would take for an address.
  struct stat st{};
  const bool written = fstat(fd, &st) == 0 && AppendWholeOrNothing(fd, lines, st.st_size);
  if (!written) {
    KeepingErrno([&] { close(fd); });
    return false;
  }
  // A list begun anew begins its side file anew: lines of a list already read
  // (whose side file a reader that crashed may have left) name no page here.
  const std::string pagesPath = HandoffPagesPath(path);
  if (IsPageOfLines(page))
    NotePage(pagesPath, st.st_size, lines.size(), page);
  else if (st.st_size == 0)
    unlink(pagesPath.c_str());
  return close(fd) == 0;
}

HandoffList ReadHandoffFile(const std::string& path) {
  HandoffList list;
  // Held until the file is gone: a writer that comes meanwhile waits and then
  // makes a new file, and a second reader finds none instead of the same lines.
  const int fd = OpenLockedAsNamed(path, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return list;
  std::vector<off_t> starts;  // each kept line's offset in the file
  // One byte more than the longest address and its CR: a line kept whole
  // that long is known to be too long.
  constexpr size_t kKeep = URL_MAX_LENGTH + 2;
  const bool read = ReadLines(fd, kKeep, [&](std::string& line, off_t start, bool) {
    if (list.lines.size() >= HANDOFF_LINES_MAX) {
      ++list.leftOut;
      return;
    }
    if (line.size() < kKeep && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > URL_MAX_LENGTH + 1) line.resize(URL_MAX_LENGTH + 1);
    list.lines.push_back(std::move(line));
    starts.push_back(start);
  });
  if (!read) {
    close(fd);
    return {};
  }
  const std::string pagesPath = HandoffPagesPath(path);
  TakePages(pagesPath, starts, list.m_pages, list.m_pageOf);
  unlink(pagesPath.c_str());
  unlink(path.c_str());
  close(fd);
  return list;
}

int HandoffKindOfPath(std::string_view path) {
  return path.ends_with(kLinksExtension) ? HANDOFF_LINKS : HANDOFF_PICTURES;
}

std::optional<HandoffFileRef> ParseHandoffFileName(std::string_view name) {
  HandoffFileRef ref;
  if (name.size() > kPicturesExtension.size() && name.ends_with(kPicturesExtension))
    ref.kind = HANDOFF_PICTURES;
  else if (name.size() > kLinksExtension.size() && name.ends_with(kLinksExtension))
    ref.kind = HANDOFF_LINKS;
  else
    return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kPicturesExtension.size());
  // The writer's form only: no sign, no leading zeros, within the number range.
  if (digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ref.number = ref.number * 10 + (c - '0');
  }
  if (ref.number > HANDOFF_NUMBER_MAX) return std::nullopt;
  return ref;
}

std::optional<HandoffFileRef> AcceptHandoffPath(const std::string& path, const std::string& programDir) {
  const std::optional<std::string> file = RealPath(path);
  const std::optional<std::string> dir = RealPath(programDir);
  if (!file || !dir) return std::nullopt;
  if (ParentFolder(*file) != *dir) return std::nullopt;
  struct stat st{};
  if (stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<HandoffFileRef> ref = ParseHandoffFileName(std::string_view(*file).substr(file->rfind('/') + 1));
  if (ref) ref->path = *file;
  return ref;
}
