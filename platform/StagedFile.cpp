#include "platform/StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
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

// Opened to write and read back, never blocking on what the name holds, never
// through a link, never inherited by a program started meanwhile.
constexpr int FILE_FLAGS = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// How many side file names are tried before the folder is taken to refuse them.
constexpr int SIDE_NAME_TRIES = 100;

}  // namespace

StagedFile::~StagedFile() {
  if (m_fd >= 0) Discard();
  CloseAll();
}

void StagedFile::CloseAll() {
  KeepingErrno([&] {
    if (m_fd >= 0) close(m_fd);
    if (m_dirFd >= 0) close(m_dirFd);
    m_fd = m_dirFd = -1;
  });
}

bool StagedFile::OpenFolder(const std::string& folder, const std::string& sub) {
  m_strFolder = folder;
  m_dirFd = open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0 || sub.empty()) return m_dirFd >= 0;
  if (m_strFolder.empty() || m_strFolder.back() != '/') m_strFolder += '/';
  m_strFolder += sub;
  if (mkdirat(m_dirFd, sub.c_str(), 0755) != 0 && errno != EEXIST) return false;
  const int subFd = openat(m_dirFd, sub.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link or a file planted under the folder's name is not the folder made for it.
  if (subFd < 0 && (errno == ELOOP || errno == ENOTDIR)) errno = EEXIST;
  KeepingErrno([&] { close(m_dirFd); });
  m_dirFd = subFd;
  return m_dirFd >= 0;
}

bool StagedFile::CreateSideFile() {
  static std::atomic<unsigned> s_nNext{0};
  for (int tries = 0; tries < SIDE_NAME_TRIES; ++tries) {
    const std::string name = ".corvidane-" + std::to_string(getpid()) + "-" + std::to_string(++s_nNext) + ".part";
    // O_EXCL: only a name nothing holds, so never another's file or a link.
    m_fd = openat(m_dirFd, name.c_str(), FILE_FLAGS | O_CREAT | O_EXCL, 0644);
    if (m_fd >= 0) {
      m_strSide = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool StagedFile::Create(const std::string& folder, const std::string& sub) {
  if (!OpenFolder(folder, sub)) {
    CloseAll();
    return false;
  }
  if (CanNameUnnamedFiles()) {
    m_fd = openat(m_dirFd, ".", FILE_FLAGS | O_TMPFILE, 0644);
    if (m_fd >= 0) return true;
    // Only a file system without unnamed files takes a side file; any other
    // failure is the folder's answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      CloseAll();
      return false;
    }
  }
  if (CreateSideFile()) return true;
  CloseAll();
  return false;
}

std::string StagedFile::PathOf(const std::string& name) const {
  return m_strFolder.empty() || m_strFolder.back() != '/' ? m_strFolder + "/" + name : m_strFolder + name;
}

bool StagedFile::LinkAs(const std::string& name) {
  if (m_strSide.empty()) {
    // The new name is never followed: a link there, dangling or not, is EEXIST.
    const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
    return linkat(AT_FDCWD, link.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (renameat2(m_dirFd, m_strSide.c_str(), m_dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a second name, then the side name goes.
  if (linkat(m_dirFd, m_strSide.c_str(), m_dirFd, name.c_str(), 0) != 0) return false;
  unlinkat(m_dirFd, m_strSide.c_str(), 0);
  return true;
}

bool StagedFile::Keep(const std::function<std::string(int step)>& nameFor, std::string& name) {
  name.clear();
  bool ok = false;
  errno = EEXIST;
  for (int step = 0; step < MAX_NAME_STEPS; ++step) {
    std::string candidate = nameFor(step);
    if (candidate.empty()) {
      errno = ENAMETOOLONG;
      break;
    }
    if (LinkAs(candidate)) {
      name = std::move(candidate);
      m_strSide.clear();
      ok = true;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (!ok) {
    Discard();
    return false;
  }
  const int fd = m_fd;
  m_fd = -1;
  const bool closed = close(fd) == 0;
  if (!closed) {
    // The bytes may not all have reached the disk: a file under the name
    // would pass for a picture that failed.
    const int error = errno;
    unlinkat(m_dirFd, name.c_str(), 0);
    name.clear();
    errno = error;
  }
  CloseAll();
  return closed;
}

void StagedFile::Discard() {
  KeepingErrno([&] {
    if (!m_strSide.empty() && m_dirFd >= 0) unlinkat(m_dirFd, m_strSide.c_str(), 0);
    m_strSide.clear();
  });
  CloseAll();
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
