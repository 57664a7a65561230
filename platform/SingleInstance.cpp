/*
 * Takes a named lock as an exclusive, non-blocking flock on name.lock in the user's runtime
 * folder. The open descriptor is the lock, so Release, the destructor or a new Acquire frees it.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RuntimeDir.h"

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::Acquire(const std::string& name) {
  Release();
  m_bHeldElsewhere = false;
  const std::string dir = UserRuntimeDirectory();
  if (dir.empty()) return false;
  const std::string path = dir + "/" + name + ".lock";
  // O_NOFOLLOW refuses a link planted under the lock's name.
  m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return false;
  if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    m_bHeldElsewhere = errno == EWOULDBLOCK;
    close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

void SingleInstanceLock::Release() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}
