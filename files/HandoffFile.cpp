#include "files/HandoffFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/FileBytes.h"

namespace {

constexpr std::string_view kPicturesExtension = ".pdd";
constexpr std::string_view kLinksExtension = ".wdd";

std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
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

bool WriteHandoffFile(const std::string& programDir, int kind, int number, const std::vector<std::string>& urls) {
  std::string lines;
  for (const std::string& url : urls) {
    if (!IsHandoffLine(url)) continue;
    lines += url;
    lines += "\r\n";
  }
  if (lines.empty()) return urls.empty();
  // A reader deletes the file once read; lines written to a file it has
  // deleted would go nowhere, hence a lock on what the path names.
  const int fd =
      OpenLockedAsNamed(HandoffFilePath(programDir, kind, number), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A full disk must not leave a cut line that the program would take for an address.
  struct stat st{};
  const bool written = fstat(fd, &st) == 0 && AppendWholeOrNothing(fd, lines, st.st_size);
  if (!written) {
    KeepingErrno([&] { close(fd); });
    return false;
  }
  return close(fd) == 0;
}

std::vector<std::string> ReadHandoffFile(const std::string& path) {
  // Held until the file is gone: a writer that comes meanwhile waits and then
  // makes a new file, and a second reader finds none instead of the same lines.
  const int fd = OpenLockedAsNamed(path, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return {};
  std::string bytes;
  if (!ReadAllBytes(fd, bytes)) {
    close(fd);
    return {};
  }
  unlink(path.c_str());
  close(fd);

  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes, start, end - start);
    start = next;
  }
  return lines;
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
