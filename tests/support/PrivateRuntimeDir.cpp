#include "PrivateRuntimeDir.h"

#include <sys/stat.h>

#include <cstdlib>

PrivateRuntimeDir::PrivateRuntimeDir() {
  chmod(m_dir.path().toLocal8Bit().constData(), 0700);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  m_hadOld = old != nullptr;
  if (old) m_old = old;
  setenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit().constData(), 1);
}

PrivateRuntimeDir::~PrivateRuntimeDir() {
  if (m_hadOld)
    setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}
