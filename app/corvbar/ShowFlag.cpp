#include "app/corvbar/ShowFlag.h"

#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

namespace {

constexpr const char* kConfFile = "Conf.ini";
constexpr const char* kSection = "Settings";
constexpr const char* kKey = "ShowIEPlugin";

// Percent-encodes what a file address may not hold as it stands.
std::string FileUrlPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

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
  return "file://" + FileUrlPath(ManualPath(programDir)) + "#browser";
}
