// A desktop that offers no wallpaper setting the program knows: no GNOME
// background settings installed (the test's own empty data folders) and no
// Plasma or Xfce named. The wallpaper command tells so in one message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdlib>

#include "settings/Settings.h"
#include "core/Category.h"
#include "support/MessageRecorder.h"
#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/PictureCommands.h"
#include "ui/WallpaperSetter.h"
#include "resources/ResourceIds.h"

namespace {

// GSettings reads where its schemas are once, at first use: set before main.
struct NoSchemas {
  QTemporaryDir data;
  NoSchemas() {
    setenv("XDG_DATA_DIRS", data.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    setenv("GSETTINGS_SCHEMA_DIR", data.path().toUtf8().constData(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }
};
const NoSchemas kNoSchemas;

std::vector<QMessageBox*> Boxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
  return boxes;
}

}  // namespace

TEST(WallpaperMessageTest, OneMessageWhenTheDesktopHasNoKnownSettingAndNoneByName) {
  TempProgramDir dir;
  g_nCategory = CAT_DOWNLOADED_TODAY;
  const std::string png = dir.File("p.png");
  ASSERT_TRUE(SavePicture(PatternImage(6, 4), png, "PNG"));
  const std::string bitmap = dir.File("Wallpaper.bmp");
  CImgView view;
  view.show();
  for (const int modern : {1, 0}) {
    g_bModernPictures = modern;
    // A JPEG by name converts without ModernPictures too; silently then, as before.
    const std::string picture = modern ? png : dir.File("a.jpg");
    if (!modern) {
      ASSERT_TRUE(SavePicture(PatternImage(6, 4), picture, "JPG"));
    }
    QSignalSpy finished(&view.Wallpaper(), &WallpaperSetter::finished);
    RunPictureCommand(ID_WALLPAPER_FIT, picture, &view, view.Wallpaper());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.back().at(0).toBool()) << "the bitmap is written all the same";
    EXPECT_FALSE(finished.back().at(1).toBool());
    EXPECT_EQ(QImage(QString::fromStdString(bitmap)).size(), QSize(6, 4));
    if (!modern) {
      QApplication::processEvents();
      EXPECT_TRUE(Boxes().empty());
      continue;
    }
    ASSERT_TRUE(ProcessEventsUntil([] { return !Boxes().empty(); }));
    const std::vector<QMessageBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowTitle(), "Corvidane");
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Information);
    EXPECT_TRUE(boxes[0]->text().contains("no wallpaper setting")) << boxes[0]->text().toStdString();
    EXPECT_TRUE(boxes[0]->text().contains(QString::fromStdString(bitmap))) << boxes[0]->text().toStdString();
    boxes[0]->accept();
    EXPECT_TRUE(ProcessEventsUntil([] { return Boxes().empty(); }));
  }
  g_bModernPictures = 1;
  g_nCategory = CAT_DOWNLOAD;
}
