#include "ui/MakerLinks.h"

#include "platform/ProgramDir.h"
#include "settings/Settings.h"

QUrl MakerPageUrl(const char* setting) {
  if (setting && *setting) return QUrl(QString::fromUtf8(setting));
  QUrl manual = QUrl::fromLocalFile(QString::fromStdString(ManualPath(g_strProgramDir)));
  manual.setFragment(QLatin1String(kManualAboutSection));
  return manual;
}

QUrl MakerMailUrl(const char* setting) {
  if (!setting || !*setting) return {};
  return QUrl(QStringLiteral("mailto:") + QString::fromUtf8(setting));
}

QString MakerLinkText(const QUrl& url) {
  return url.scheme() == QLatin1String("mailto") ? url.path() : url.toString();
}
