/*
 * Creates a unique folder under /tmp and mounts a size-limited tmpfs there, recording a reason
 * instead of throwing when either step fails. Later calls remount the same mount point. The
 * destructor detaches the mount and removes the folder.
 */
#include "support/SmallFileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// 65536 gives "size=65536,mode=0755"; mode sets the permissions of the file system's root.
std::string SizeOption(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

SmallFileSystem::SmallFileSystem(size_t bytes) {
  char pattern[] = "/tmp/corvidane-smallfs-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the path.
  if (!mkdtemp(pattern)) {
    m_strReason = std::string("no temporary folder: ") + std::strerror(errno);
    return;
  }
  m_strPath = pattern;
  if (mount("tmpfs", m_strPath.c_str(), "tmpfs", 0, SizeOption(bytes).c_str()) != 0) {
    m_strReason = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "): this test needs the right to mount";
    return;
  }
  m_bMounted = true;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts even while files are still open; rmdir then finds the folder empty.
  if (m_bMounted) umount2(m_strPath.c_str(), MNT_DETACH);
  if (!m_strPath.empty()) rmdir(m_strPath.c_str());
}

bool SmallFileSystem::MakeReadOnly() {
  return mount("tmpfs", m_strPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallFileSystem::Resize(size_t bytes) {
  return mount("tmpfs", m_strPath.c_str(), "tmpfs", MS_REMOUNT, SizeOption(bytes).c_str()) == 0;
}

bool SmallFileSystem::Fill() {
  const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char block[4096];
  std::memset(block, 'f', sizeof block);
  bool full = false;
  for (;;) {
    const ssize_t n = write(fd, block, sizeof block);
    if (n > 0) continue;
    // Only ENOSPC counts as full; a zero-byte write or any other error makes Fill return false.
    full = n < 0 && errno == ENOSPC;
    break;
  }
  // The last page may still take a few bytes.
  while (write(fd, block, 1) == 1) {
  }
  close(fd);
  return full;
}
