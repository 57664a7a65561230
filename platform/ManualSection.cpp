#include "platform/ManualSection.h"

#include "platform/FileBytes.h"
#include "platform/ProgramDir.h"

namespace {

// The pages that lead on, one per section ("Manual-about.html"); rewritten at
// each request, so that each always names this copy's manual.
constexpr const char* kLeadPagePrefix = "Manual-";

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

bool IsManualSection(const std::string& section) { return section == "browser" || section == "about"; }

std::string ManualSectionUrl(const std::string& programDir, const std::string& section) {
  return "file://" + FileUrlPath(ManualPath(programDir)) + "#" + section;
}

std::string ManualSectionForOpener(const std::string& programDir, const std::string& section) {
  if (!IsManualSection(section)) return "file://" + FileUrlPath(ManualPath(programDir));
  // The address holds only plain characters and %XX: nothing in it needs escaping inside the page.
  const std::string target = ManualSectionUrl(programDir, section);
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">\n"
      "<title>Corvidane - User Manual</title>\n</head>\n<body>\n"
      "<p><a href=\"" + target + "\">Corvidane - User Manual</a></p>\n</body>\n</html>\n";
  const std::string path = programDir + kLeadPagePrefix + section + ".html";
  if (!WriteFileAtomically(path, page)) return target;
  return "file://" + FileUrlPath(path);
}
