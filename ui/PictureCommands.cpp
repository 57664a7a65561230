/*
 * Handles the picture commands of the menu as free functions. IsPictureCommand tells whether an id
 * belongs here, IsPictureCommandEnabled allows the commands only for a downloaded category with a
 * path, and RunPictureCommand dispatches each id to its helper. Wallpaper commands go through
 * WallpaperSetter, which writes to a fixed file in the program folder.
 */
#include "ui/PictureCommands.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QUrl>

#include "settings/Settings.h"
#include "core/Category.h"
#include "files/WallpaperBitmap.h"
#include "platform/DesktopWallpaper.h"
#include "platform/FileProperties.h"
#include "resources/ResourceIds.h"
#include "ui/WallpaperSetter.h"

namespace {

QUrl FileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

}  // namespace

bool IsPictureCommand(int id) {
  switch (id) {
    case ID_OPEN:
    case ID_OPEN_FOLDER:
    case ID_SAVE_AS:
    case ID_PROPERTIES:
    case ID_WALLPAPER_CENTER:
    case ID_WALLPAPER_TILE:
    case ID_WALLPAPER_FIT:
      return true;
    default:
      return false;
  }
}

// Enabled only in the "downloaded today" and "downloaded on a day" categories, and only when a
// picture path has been given.
bool IsPictureCommandEnabled(int category, const std::string& path) {
  return (category == CAT_DOWNLOADED_TODAY || category == CAT_DOWNLOADED_DAY) && !path.empty();
}

void RunPictureCommand(int id, const std::string& path, QWidget* parent, WallpaperSetter& wallpaper) {
  switch (id) {
    case ID_OPEN:
      OpenPicture(path);
      break;
    case ID_OPEN_FOLDER:
      OpenPictureFolder(path);
      break;
    case ID_SAVE_AS:
      SavePictureAs(path, parent);
      break;
    case ID_PROPERTIES:
      ShowFileProperties(path);
      break;
    case ID_WALLPAPER_CENTER:
      SetWallpaper(path, WALLPAPER_CENTER, wallpaper);
      break;
    case ID_WALLPAPER_TILE:
      SetWallpaper(path, WALLPAPER_TILE, wallpaper);
      break;
    case ID_WALLPAPER_FIT:
      SetWallpaper(path, WALLPAPER_FIT, wallpaper);
      break;
    default:
      break;
  }
}

void OpenPicture(const std::string& path) { QDesktopServices::openUrl(FileUrl(path)); }

void OpenPictureFolder(const std::string& path) {
  // The folder is the path up to its last separator, which it keeps.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  QDesktopServices::openUrl(FileUrl(path.substr(0, slash + 1)));
}

void SavePictureAs(const std::string& path, QWidget* parent) {
  const size_t slash = path.rfind('/');
  // For example, "/d/cat.photo.jpg" gives the name "cat.photo.jpg", the base "cat.photo" and the
  // extension "jpg". Without a dot the whole name is the base, the extension is empty, and no
  // filter is set.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const QString base = QString::fromStdString(name.substr(0, dot));
  const QString ext = dot == std::string::npos ? QString() : QString::fromStdString(name.substr(dot + 1));

  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(ext);
  if (!ext.isEmpty()) dialog.setNameFilter(QStringLiteral("%1 (*.%1)").arg(ext));
  dialog.selectFile(base);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  // The dialog has already confirmed replacing an existing file.
  if (!chosen.isEmpty()) CopyPictureFile(path, chosen.front().toStdString());
}

// Copies in 64 KiB chunks into a QSaveFile, which replaces the target only on commit. Any failed
// open, read or short write returns false before the commit.
bool CopyPictureFile(const std::string& from, const std::string& to) {
  QFile source(QString::fromStdString(from));
  if (!source.open(QIODevice::ReadOnly)) return false;
  QSaveFile target(QString::fromStdString(to));
  if (!target.open(QIODevice::WriteOnly)) return false;
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = source.read(buffer, sizeof buffer);
    if (n < 0) return false;  // the save file is dropped, the old target stays
    if (n == 0) break;
    if (target.write(buffer, n) != n) return false;
  }
  return target.commit();
}

void SetWallpaper(const std::string& path, int style, WallpaperSetter& wallpaper) {
  // The picture is handed over together with a destination built from the program folder and
  // kWallpaperFileName.
  wallpaper.Set(path, g_strProgramDir + kWallpaperFileName, style, g_bModernPictures != 0);
}
