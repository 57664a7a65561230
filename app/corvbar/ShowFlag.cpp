#include "app/corvbar/ShowFlag.h"

#include "platform/ManualSection.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const char* kConfFile = "Conf.ini";
constexpr const char* kSection = "Settings";
constexpr const char* kKey = "ShowIEPlugin";

}  // namespace

bool SetShowFlag(const std::string& programDir) {
  return WriteProfileString(programDir + kConfFile, kSection, kKey, "1");
}

bool ConsumeShowFlag(const std::string& programDir) {
  const std::string conf = programDir + kConfFile;
  if (ProfileFile::Load(conf).GetInt(kSection, kKey, 0) != 1) return false;
  // Shown only when cleared: a flag that cannot be cleared would open the manual at every start.
  return WriteProfileString(conf, kSection, kKey, "0");
}

std::string ManualBrowserSectionUrl(const std::string& programDir) {
  return ManualSectionUrl(programDir, "browser");
}
