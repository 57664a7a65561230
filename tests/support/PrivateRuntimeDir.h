#pragma once
// A private runtime folder for one test, as the desktop session gives one:
// XDG_RUNTIME_DIR points at it while the object lives, so the instance lock
// and the hand-off channel of parallel test runs never meet.
#include <QTemporaryDir>
#include <string>

#include "ScopedEnv.h"

class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir();
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

  std::string path() const { return m_dir.path().toStdString(); }

 private:
  QTemporaryDir m_dir;
  ScopedEnv m_env;  // after m_dir: names it, and is given back before it goes
};
