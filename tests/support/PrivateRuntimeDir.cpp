/*
 * Points XDG_RUNTIME_DIR at a fresh folder, then restricts that folder to its owner (0700).
 */
#include "PrivateRuntimeDir.h"

#include <sys/stat.h>

PrivateRuntimeDir::PrivateRuntimeDir() : m_env("XDG_RUNTIME_DIR", m_dir.path().toStdString()) {
  chmod(m_dir.path().toLocal8Bit().constData(), 0700);
}
