#include "ui/MakerLinks.h"

#include "platform/ManualSection.h"
#include "settings/Settings.h"

namespace {

// The section of the user manual that stands in for the maker's web pages.
constexpr char kAboutSection[] = "about";

}  // namespace

MakerLink MakerPage(const char* setting) {
  if (setting && *setting) return {QString::fromUtf8(setting), QUrl(QString::fromUtf8(setting))};
  return {QString::fromStdString(ManualSectionUrl(g_strProgramDir, kAboutSection)),
          QUrl(QString::fromStdString(ManualSectionForOpener(g_strProgramDir, kAboutSection)))};
}

MakerLink MakerMail(const char* setting) {
  if (!setting || !*setting) return {};
  return {QString::fromUtf8(setting), QUrl(QStringLiteral("mailto:") + QString::fromUtf8(setting))};
}
