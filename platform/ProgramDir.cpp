#include "platform/ProgramDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/FileBytes.h"

namespace {

constexpr const char* kManualName = "Corvidane.html";

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Each missing folder of the path is made private to the user, as the XDG base folders are.
void MakePrivateFolders(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    mkdir(dir.substr(0, slash).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
}

// The first line a program prints, or "" when it cannot be run or fails.
std::string FirstLineOf(const char* command) {
  FILE* pipe = popen(command, "r");
  if (!pipe) return {};
  char line[PATH_MAX + 2] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  const int status = pclose(pipe);
  if (!read || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  const passwd* user = getpwuid(getuid());
  return user && user->pw_dir ? user->pw_dir : "";
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  return WithSlash(ParentFolder({path, static_cast<size_t>(n)}));
}

bool IsInstalledCopy(const std::string& executableDir) {
  return access(executableDir.c_str(), W_OK) != 0 || IsDirectory(executableDir + CORVIDANE_SHARE_FROM_BIN);
}

std::string UserDataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string base = xdg && *xdg == '/' ? xdg : HomeDirectory() + "/.local/share";
  const std::string dir = WithSlash(base) + "corvidane";
  if (!IsDirectory(dir)) MakePrivateFolders(dir);
  return dir + "/";
}

std::string ProgramDirectory() {
  const std::string exeDir = ExecutableDirectory();
  return IsInstalledCopy(exeDir) ? UserDataDirectory() : exeDir;
}

std::string ManualPath(const std::string& programDir) {
  const std::string exeDir = ExecutableDirectory();
  if (!IsInstalledCopy(exeDir)) return programDir + kManualName;
  // A copy unpacked into a folder the user cannot write keeps its manual beside it.
  const std::string installed =
      std::filesystem::path(exeDir + CORVIDANE_DOC_FROM_BIN + kManualName).lexically_normal().string();
  const std::string beside = exeDir + kManualName;
  return access(installed.c_str(), F_OK) != 0 && access(beside.c_str(), F_OK) == 0 ? beside : installed;
}

std::string UserPicturesDirectory() {
  // xdg-user-dir answers $HOME itself when the folder is not set up; that is no pictures folder.
  const std::string home = HomeDirectory();
  const std::string pictures = FirstLineOf("xdg-user-dir PICTURES 2>/dev/null");
  if (!pictures.empty() && pictures[0] == '/' && WithSlash(pictures) != WithSlash(home)) return pictures;
  return home + "/Pictures";
}

std::string DefaultOutputDirectory() {
  const std::string exeDir = ExecutableDirectory();
  return IsInstalledCopy(exeDir) ? UserPicturesDirectory() + "/Corvidane/" : exeDir;
}
