#include "platform/Trash.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>

bool TrashOrRemoveFile(const std::string& path) {
  if (path.empty()) return false;
  // The path's own bytes: a name need not be valid in any encoding.
  const QString name = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  if (QFile::moveToTrash(name)) return true;
  return unlink(path.c_str()) == 0;
}
