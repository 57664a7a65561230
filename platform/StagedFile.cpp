#include "platform/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/FileBytes.h"

namespace {

// An unnamed file is named through its /proc link; without /proc it could
// not be named at all.
bool CanNameUnnamedFiles() {
  static const bool s_bCan = access("/proc/self/fd", X_OK) == 0;
  return s_bCan;
}

// The name is free or holds a plain file a rename may replace.
bool NameTakesAPlainFile(const char* path) {
  struct stat st {};
  return lstat(path, &st) != 0 || S_ISREG(st.st_mode);
}

bool LinkUnder(int fd, const std::string& name) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A name beside path that no other writer uses, for a file about to be renamed over path.
std::string SideName(const char* path) {
  static std::atomic<unsigned> s_nNext{0};
  return std::string(path) + ".part-" + std::to_string(getpid()) + "-" + std::to_string(++s_nNext);
}

}  // namespace

StagedFile::~StagedFile() {
  if (m_fd >= 0) Discard();
}

bool StagedFile::Create(const char* path) {
  m_pPath = path;
  if (!*path) {
    errno = ENOENT;
    return false;
  }
  if (CanNameUnnamedFiles() && NameTakesAPlainFile(path)) {
    m_fd = open(ParentFolder(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    m_bUnnamed = m_fd >= 0;
    // Only a file system without unnamed files is written in place; any other
    // failure is the folder's answer.
    if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  if (m_fd < 0) m_fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

bool StagedFile::Keep() {
  const int fd = m_fd;
  m_fd = -1;
  if (!m_bUnnamed) return close(fd) == 0;
  bool ok = LinkUnder(fd, m_pPath);
  if (!ok && errno == EEXIST) {
    // Linking never replaces: an older file of the name goes by a rename.
    const std::string side = SideName(m_pPath);
    ok = LinkUnder(fd, side);
    if (ok && rename(side.c_str(), m_pPath) != 0) {
      ok = false;
      KeepingErrno([&] { unlink(side.c_str()); });
    }
  }
  if (!ok) {
    KeepingErrno([&] { close(fd); });
    return false;
  }
  return close(fd) == 0;
}

void StagedFile::Discard() {
  if (m_fd < 0) return;
  KeepingErrno([&] {
    struct stat held {}, named {};
    if (!m_bUnnamed && fstat(m_fd, &held) == 0 && S_ISREG(held.st_mode) && lstat(m_pPath, &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      unlink(m_pPath);
    close(m_fd);
    m_fd = -1;
  });
}

bool IsFolderFault(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EFBIG:
      return true;
    default:
      return false;
  }
}
