#include "platform/ProgramDir.h"

#include <unistd.h>

#include <climits>

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  dir.resize(slash == std::string::npos ? 0 : slash);
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
