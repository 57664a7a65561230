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
  // The first picture must not fail for want of the folder the program chose
  // itself. A folder that is there needs nothing, nor the default worked out.
  std::error_code ignored;
  if (!std::filesystem::is_directory(g_strOutputDir[0], ignored) && g_strOutputDir[0] == DefaultOutputDir())
    std::filesystem::create_directories(DefaultOutputDir(), ignored);
}
