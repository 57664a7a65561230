#pragma once
// A temporary program directory for one test: settings reset to their
// defaults and pointed at it, removed again afterwards.
#include <QTemporaryDir>
#include <string>

class TempProgramDir {
 public:
  TempProgramDir();
  ~TempProgramDir();
  // The directory, ending in "/".
  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  QTemporaryDir m_dir;
  std::string m_path;
};
