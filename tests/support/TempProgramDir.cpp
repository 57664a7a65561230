/*
 * Resets settings before SetUpProgramFiles prepares the fresh folder, and again on destruction, so
 * no test sees another test's settings. Write and Read move whole files by name.
 */
#include "TempProgramDir.h"

#include <fstream>
#include <sstream>

#include "settings/Settings.h"

TempProgramDir::TempProgramDir() {
  m_path = m_dir.path().toStdString() + "/";
  ResetSettings();
  SetUpProgramFiles(m_path);
}

TempProgramDir::~TempProgramDir() { ResetSettings(); }

void TempProgramDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string TempProgramDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
