#include "ui/ResourceIcons.h"

#include <QString>

// The pictures live in a static library: their registration has to be pulled in by name.
static void RegisterCorvidaneResources() { Q_INIT_RESOURCE(corvidane); }

namespace {

void EnsureResources() {
  static const bool registered = (RegisterCorvidaneResources(), true);
  (void)registered;
}

}  // namespace

QIcon ResourceIcon(int number) {
  EnsureResources();
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(number));
}

QPixmap ResourceBitmap(int number) {
  EnsureResources();
  return QPixmap(QStringLiteral(":/bitmaps/%1.svg").arg(number));
}

QIcon ToolbarIcon(int command) {
  EnsureResources();
  return QIcon(QStringLiteral(":/toolbar/%1.svg").arg(command));
}
