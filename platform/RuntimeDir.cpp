#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Made when missing; taken only when it is a real folder of ours that nobody else may enter.
bool IsPrivateFolder(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  struct stat st{};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

std::string UserRuntimeDirectory() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    struct stat st{};
    if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return xdg;
  }
  // Refuse a folder that someone else made in our place.
  const std::string dir = "/tmp/corvidane-" + std::to_string(getuid());
  return IsPrivateFolder(dir) ? dir : std::string();
}

std::string PrivateRuntimeFolder(const std::string& name) {
  const std::string runtime = UserRuntimeDirectory();
  if (runtime.empty()) return {};
  const std::string dir = runtime + "/" + name;
  return IsPrivateFolder(dir) ? dir : std::string();
}
