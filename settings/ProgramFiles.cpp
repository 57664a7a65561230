#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "settings/Settings.h"
#include "files/DownloadLog.h"

void SetUpProgramFiles(const std::string& programDir) {
  SetProgramDir(programDir);
  g_strLogDir = g_strProgramDir + "Log";
  mkdir(g_strLogDir.c_str(), 0755);  // fails harmlessly when the folder is there
  g_strLogDir += "/";
  LoadSettings();
  // The first picture must not fail for want of the folder the program chose itself.
  if (g_strOutputDir[0] == DefaultOutputDir()) {
    std::error_code ignored;
    std::filesystem::create_directories(DefaultOutputDir(), ignored);
  }
}
