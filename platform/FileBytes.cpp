/*
 * Turns POSIX read, write, open, flock and rename into whole-transfer helpers. They retry on EINTR
 * and carry on after short transfers, read lines in bounded memory, lock whatever a changing path
 * names, append all or nothing by truncating back, and replace files through a temporary file and
 * rename. Failures return false or -1 with errno from the failing call, which KeepingErrno guards
 * from clean-up steps.
 */
#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The mode a new file would get. The umask is read from the Umask: line of /proc/self/status,
// since umask() can only be read by changing it. Without that line the mask stays 022, giving 0666
// & ~022 = 0644.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "Umask:") {
      std::string octal;
      if (status >> octal) mask = static_cast<mode_t>(std::strtoul(octal.c_str(), nullptr, 8)) & 0777;
      break;
    }
  }
  return 0666 & ~mask;
}

}  // namespace

bool ReadAllBytes(int fd, std::string& bytes) {
  char chunk[8192];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

size_t ReadFull(int fd, unsigned char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file (zero) and a read error both stop the loop with the count so far.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A device that takes nothing and says nothing: no progress will come.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadLines(int fd, size_t keep, const std::function<void(std::string& line, off_t offset, bool ended)>& each) {
  char buffer[65536];
  std::string line;
  // offset counts the bytes of earlier buffers, so offset + i is buffer[i]'s position counted from
  // where fd stood; start is where the current line began.
  off_t offset = 0, start = 0;
  bool open = false;  // a line has begun
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t i = 0; i < n;) {
      if (!open) {
        open = true;
        start = offset + i;
      }
      const void* feed = std::memchr(buffer + i, '\n', static_cast<size_t>(n - i));
      const ssize_t end = feed ? static_cast<const char*>(feed) - buffer : n;
      // At most keep bytes are appended, across buffers as well; the rest of a long line is still
      // scanned for its line feed. With keep 4, "abcdef\n" gives "abcd" at offset 0, ended true.
      if (line.size() < keep) line.append(buffer + i, std::min(static_cast<size_t>(end - i), keep - line.size()));
      i = end;
      if (feed) {
        each(line, start, true);
        line.clear();
        open = false;
        ++i;
      }
    }
    offset += n;
  }
  // Bytes after the last line feed form an unended line; a file ending in a line feed yields none.
  if (open) each(line, start, false);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is success with empty bytes; every other open failure is false.
  if (fd < 0) return errno == ENOENT;
  const bool ok = ReadAllBytes(fd, bytes);
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

std::string ReadFirstBytes(const std::string& path, size_t n) {
  // O_NONBLOCK lets open return at once on a FIFO with no writer, and its reads end instead of
  // waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string bytes(n, '\0');
  bytes.resize(ReadFull(fd, reinterpret_cast<unsigned char*>(bytes.data()), n));
  close(fd);
  return bytes;
}

bool LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

int OpenLockedAsNamed(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat held {}, current {};
    // Locking may wait for another holder, so fstat runs only once the lock is held, on the file
    // as it stands after the wait.
    if (!LockExclusive(fd) || fstat(fd, &held) != 0) {
      KeepingErrno([&] { close(fd); });
      return -1;
    }
    const bool named = stat(path.c_str(), &current) == 0;
    // Same device and inode: the path still names the locked file.
    if (named && current.st_dev == held.st_dev && current.st_ino == held.st_ino) return fd;
    KeepingErrno([&] { close(fd); });
    // Replaced or removed meanwhile: lock what the path names now.
    if (!named && errno != ENOENT) return -1;
  }
}

bool AppendWholeOrNothing(int fd, std::string_view bytes, off_t end) {
  if (WriteAllBytes(fd, bytes)) return true;
  // Should taking it back fail too, the readers still stop at the last whole
  // record or line, and the next append starts at a boundary again.
  KeepingErrno([&] { (void)!ftruncate(fd, end); });
  return false;
}

bool AppendLine(int fd, std::string_view line) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  char last = '\n';
  // pread reads the last byte without moving the append position. An empty file, or one whose last
  // byte cannot be read, gets the line as is.
  if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    std::string ended(1, '\n');
    ended += line;
    // The added line feed and the line go in one append, so a failure truncates both back
    // together.
    return AppendWholeOrNothing(fd, ended, st.st_size);
  }
  return AppendWholeOrNothing(fd, line, st.st_size);
}

std::string SiblingPath(std::string path, char letter) {
  if (!path.empty()) path.back() = letter;
  return path;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  // An existing file's permission bits, setuid, setgid and sticky included, carry over; a new file
  // gets 0666 under the umask.
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();

  std::string temp = path + ".XXXXXX";
  // mkostemp fills in the XXXXXX with a unique suffix and creates the file with mode 0600, so
  // fchmod sets the intended mode before any bytes go in.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fsync comes before the rename, so the name never points at contents not yet on disk.
  bool ok = fchmod(fd, mode) == 0 && WriteAllBytes(fd, bytes) && fsync(fd) == 0;
  if (!ok) KeepingErrno([&] { close(fd); });
  else ok = close(fd) == 0;
  // A rename within one folder replaces path in one step: readers see the old file or the new one,
  // never part of either.
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) KeepingErrno([&] { unlink(temp.c_str()); });
  return ok;
}

std::string ParentFolder(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a" gives "/" (slash at 0), and "a/b/c" gives "a/b".
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}
