// The seven picture commands of the main window: when they are enabled, what
// Open and Open Folder hand to the desktop, Save as over an existing file,
// Properties to a file manager on a private session bus, and the wallpaper
// through a real GSettings keyfile backend and stand-ins for Plasma and Xfce.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QUrl>
#include <cstdlib>
#include <memory>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/BoundedText.h"
#include "core/Category.h"
#include "files/DownloadLog.h"
#include "resources/ResourceIds.h"
#include "support/CraftedJpeg.h"
#include "support/MessageRecorder.h"
#include "support/PictureFiles.h"
#include "support/PrivateSessionBus.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/MyTreeView.h"
#include "ui/WallpaperSetter.h"

namespace {

// Everything that reads the environment once (the session bus connection,
// the GSettings backend) must see the test's own before the program starts:
// set here, before main.
struct TestDesktop {
  QTemporaryDir configHome;
  PrivateSessionBus bus;
  TestDesktop() {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8().constData(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", configHome.path().toUtf8().constData(), 1);
  }
};
TestDesktop& Desktop() {
  static TestDesktop desktop;
  return desktop;
}
const bool kDesktopReady = (Desktop(), true);

QString GSettingsValue(const char* key) {
  QProcess p;
  p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"), key});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString FileUri(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded); }

}  // namespace

// Stand-ins for the desktop's services, each on a bus connection of its own.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public slots:
  void ShowItemProperties(const QStringList& uris, const QString&) { calls.push_back(uris); }

 public:
  std::vector<QStringList> calls;
};

class FakePlasmaShell : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")
 public slots:
  void evaluateScript(const QString& script) { scripts.push_back(script); }

 public:
  std::vector<QString> scripts;
};

class FakeXfconf : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")
 public slots:
  QVariantMap GetAllProperties(const QString& channel, const QString& base) {
    if (channel != "xfce4-desktop" || base != "/backdrop") return {};
    return {{"/backdrop/screen0/monitorVirtual-1/workspace0/last-image", "/usr/share/old.png"},
            {"/backdrop/screen0/monitorVirtual-1/workspace0/image-style", 5},
            {"/backdrop/screen0/monitorVirtual-1/workspace1/last-image", "/usr/share/old.png"},
            {"/backdrop/screen0/monitorVirtual-1/workspace0/color-style", 0}};
  }
  void SetProperty(const QString& channel, const QString& property, const QDBusVariant& value) {
    sets[property] = value.variant();
    channels << channel;
  }

 public:
  QVariantMap sets;
  QStringList channels;
};

class UrlRecorder : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }

 public:
  std::vector<QUrl> urls;
};

namespace {

std::string SuccessRecord(const std::string& path) {
  SuccessLogRecord r{};
  CopyBounded(r.m_szTime, "09:00:00");
  CopyBounded(r.m_szUrl, "http://h/a_12.jpg");
  CopyBounded(r.m_szLocalPath, path);
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

class PictureCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Desktop().bus.Start()); }

  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    unsetenv("XDG_CURRENT_DESKTOP");
    picture = dir.File("a_12.jpg");
    ASSERT_TRUE(SavePicture(PatternImage(33, 21), picture, "JPG"));
    gif = dir.File("anim.gif");
    ASSERT_TRUE(WriteGif(gif, 7, 5, {Qt::red, Qt::green, Qt::blue, Qt::white}, 0, {PatternFrame(7, 5, 4)}));
    dir.Write("Log/2004-5-12.sog", SuccessRecord(picture));
    frame = std::make_unique<CMainFrame>(dir.path());
    frame->show();
  }
  void TearDown() override {
    frame.reset();
    g_nCategory = CAT_DOWNLOAD;
  }

  void Select(const QString& category, const QString& day = {}) {
    QTreeWidgetItem* item = frame->TreeView()->FindCategory(category);
    ASSERT_NE(item, nullptr);
    for (int i = 0; !day.isEmpty() && i < item->childCount(); ++i)
      if (item->child(i)->text(0) == day) item = item->child(i);
    frame->TreeView()->setCurrentItem(item);
  }
  // A day of successes shown and the row of path selected.
  void ShowPicture(const std::string& path) {
    Select("Downloaded", "2004-5-12.sog");
    ASSERT_EQ(g_nCategory, CAT_DOWNLOADED_DAY);
    frame->PreviewFile(path);
  }
  // Sends a wallpaper command and waits for its conversion: whether the
  // bitmap was written. The window's thread never waits for a conversion, so
  // the command returns before it ends.
  bool Wallpaper(int command) {
    QSignalSpy finished(&frame->ImageView()->Wallpaper(), &WallpaperSetter::finished);
    frame->OnCommand(command);
    if (!finished.wait(120000)) {
      ADD_FAILURE() << "the wallpaper conversion did not end";
      return false;
    }
    EXPECT_TRUE(frame->ImageView()->Wallpaper().Idle());
    return finished.back().front().toBool();
  }
  std::vector<bool> Enabled() const {
    std::vector<bool> out;
    for (int id : {ID_OPEN, ID_OPEN_FOLDER, ID_SAVE_AS, ID_PROPERTIES, ID_WALLPAPER_CENTER, ID_WALLPAPER_TILE,
                   ID_WALLPAPER_FIT})
      out.push_back(frame->Action(id)->isEnabled());
    return out;
  }
  const std::vector<bool> kAll = std::vector<bool>(7, true);
  const std::vector<bool> kNone = std::vector<bool>(7, false);

  TempProgramDir dir;
  std::string picture, gif;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace

TEST_F(PictureCommandsTest, EnabledExactlyInADownloadedViewWithAPicturePath) {
  EXPECT_EQ(Enabled(), kNone) << "at start";
  ShowPicture(picture);
  EXPECT_EQ(Enabled(), kAll);
  // The toolbar's Open and Open Folder are the same commands.
  EXPECT_TRUE(frame->ToolBar()->actions().contains(frame->Action(ID_OPEN)));
  EXPECT_TRUE(frame->ToolBar()->actions().contains(frame->Action(ID_OPEN_FOLDER)));

  // A file the decoder refuses still has a path: the commands act on it.
  const std::string text = dir.File("text.jpg");
  dir.Write("text.jpg", "no picture");
  frame->PreviewFile(text);
  EXPECT_EQ(Enabled(), kAll);

  // A row whose file has gone empties the preview and disables them.
  frame->PreviewFile(dir.File("gone.jpg"));
  EXPECT_EQ(Enabled(), kNone);

  ShowPicture(picture);
  Select("Links");
  EXPECT_EQ(frame->ImageView()->GetPicturePath(), "");
  EXPECT_EQ(Enabled(), kNone);

  // Outside the rule a command sent all the same does nothing.
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  g_nCategory = CAT_ERROR_TODAY;  // a preview path left over, but not a Downloaded view
  frame->OnCommand(ID_OPEN);
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(recorder.urls.empty());
}

TEST_F(PictureCommandsTest, OpenAndOpenFolderGoToTheDesktopsDefaultHandler) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  ShowPicture(picture);
  frame->OnCommand(ID_OPEN);
  frame->OnCommand(ID_OPEN_FOLDER);
  // The preview's own menu sends the same commands.
  std::unique_ptr<QMenu> menu(frame->ImageView()->CreateContextMenu());
  menu->actions().front()->trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(recorder.urls.size(), 3u);
  EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QString::fromStdString(picture)));
  EXPECT_EQ(recorder.urls[1], QUrl::fromLocalFile(QString::fromStdString(dir.path())));
  EXPECT_TRUE(recorder.urls[1].toLocalFile().endsWith('/'));
  EXPECT_EQ(recorder.urls[2], recorder.urls[0]);
}

TEST_F(PictureCommandsTest, SaveAsOverAnExistingFileConfirmsAndReplacesIt) {
  QTemporaryDir target;
  const QString existing = target.filePath("kept.jpg");
  WriteFileBytes(existing.toStdString(), "an older file of that name, longer than nothing at all");
  ShowPicture(picture);

  QString proposedName, defaultSuffix, confirmation;
  QStringList filters;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        confirmation = box->text();
        box->button(QMessageBox::Yes)->click();
        return;
      }
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && proposedName.isNull()) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        proposedName = edit->text();
        defaultSuffix = dialog->defaultSuffix();
        filters = dialog->nameFilters();
        dialog->setDirectory(target.path());
        edit->setText(existing);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return;
      }
    }
  });
  poll.start(20);
  frame->OnCommand(ID_SAVE_AS);
  poll.stop();

  EXPECT_EQ(proposedName, "a_12");
  EXPECT_EQ(defaultSuffix, "jpg");
  EXPECT_EQ(filters, QStringList{"jpg (*.jpg)"});
  EXPECT_TRUE(confirmation.contains("already exists")) << confirmation.toStdString();
  EXPECT_EQ(ReadFileBytes(existing.toStdString()), ReadFileBytes(picture));
  // Nothing else was left in the folder.
  EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.jpg"});
}

TEST_F(PictureCommandsTest, PropertiesAskTheFileManagerOnTheSessionBus) {
  ShowPicture(picture);
  // No file manager on the bus: nothing happens, and nothing is waited for.
  frame->OnCommand(ID_PROPERTIES);

  QDBusConnection service = QDBusConnection::connectToBus(Desktop().bus.Address(), "file-manager");
  ASSERT_TRUE(service.isConnected());
  FakeFileManager manager;
  ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
  frame->OnCommand(ID_PROPERTIES);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !manager.calls.empty(); }));
  ASSERT_EQ(manager.calls.size(), 1u);
  EXPECT_EQ(manager.calls[0], QStringList{FileUri(picture)});
  service.unregisterService("org.freedesktop.FileManager1");
  QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(PictureCommandsTest, WallpaperStylesReachTheGnomeBackgroundSettings) {
  const std::string bitmap = dir.File("Wallpaper.bmp");
  struct Case {
    int command;
    const std::string* path;
    const char* options;
  };
  const Case cases[] = {
      {ID_WALLPAPER_FIT, &gif, "'stretched'"},
      {ID_WALLPAPER_CENTER, &picture, "'centered'"},
      {ID_WALLPAPER_TILE, &gif, "'wallpaper'"},
  };
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  for (const Case& c : cases) {
    ShowPicture(*c.path);
    EXPECT_TRUE(Wallpaper(c.command)) << *c.path;
    const QImage written(QString::fromStdString(bitmap));
    EXPECT_EQ(written.size(), QImage(QString::fromStdString(*c.path)).size()) << *c.path;
    EXPECT_EQ(GSettingsValue("picture-options"), c.options);
    EXPECT_EQ(GSettingsValue("picture-uri"), "'" + FileUri(bitmap) + "'");
    EXPECT_EQ(GSettingsValue("picture-uri-dark"), "'" + FileUri(bitmap) + "'");
  }

  // Tile from the preview's menu is the same command.
  ShowPicture(picture);
  EXPECT_TRUE(Wallpaper(ID_WALLPAPER_CENTER));
  QSignalSpy finished(&frame->ImageView()->Wallpaper(), &WallpaperSetter::finished);
  std::unique_ptr<QMenu> menu(frame->ImageView()->CreateContextMenu());
  menu->actions().back()->menu()->actions().at(1)->trigger();
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(GSettingsValue("picture-options"), "'wallpaper'");
}

// With ModernPictures the picture is told by its content, as the preview tells
// it: any picture the preview reads becomes the wallpaper, whatever its name.
// Without, the conversion goes by the name alone and takes ".jpg" and ".gif".
TEST_F(PictureCommandsTest, WallpaperTakesWhatThePreviewReadsWithModernPictures) {
  const std::string bitmap = dir.File("Wallpaper.bmp");
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  const std::string jpeg = ReadFileBytes(picture);
  ASSERT_TRUE(SavePicture(PatternImage(9, 7), dir.File("p.png"), "PNG"));
  ASSERT_TRUE(SavePicture(PatternImage(10, 6), dir.File("p.webp"), "WEBP"));
  ASSERT_TRUE(SavePicture(PatternImage(5, 5), dir.File("p.bmp"), "BMP"));
  const std::string avif = AvifOf(PatternImage(8, 6));
  ASSERT_FALSE(avif.empty()) << "libavif has no encoder";
  dir.Write("p.avif", avif);
  dir.Write("avif-named.gif", avif);
  dir.Write("p.jpeg", jpeg);
  dir.Write("no-extension", jpeg);
  dir.Write("png-named.jpg", ReadFileBytes(dir.File("p.png")));
  dir.Write("drawing.png", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  struct Case {
    const char* name;
    QSize size;  // the picture's; empty when it does not become the wallpaper
    QSize sizeByName;  // the same without ModernPictures
  };
  const Case cases[] = {
      {"p.png", {9, 7}, {}},
      {"p.webp", {10, 6}, {}},
      {"p.avif", {8, 6}, {}},
      {"avif-named.gif", {8, 6}, {}},  // not a GIF: refused by name alone
      {"p.jpeg", {33, 21}, {}},
      {"no-extension", {33, 21}, {}},
      {"p.bmp", {5, 5}, {}},
      {"png-named.jpg", {9, 7}, {}},  // not a JPEG, whatever its name
      {"drawing.png", {}, {}},
      {"a_12.jpg", {33, 21}, {33, 21}},
      {"anim.gif", {7, 5}, {7, 5}},
  };
  for (const int modern : {1, 0}) {
    g_bModernPictures = modern;
    for (const Case& c : cases) {
      const QSize expected = modern ? c.size : c.sizeByName;
      WriteFileBytes(bitmap, "the wallpaper of before");
      ShowPicture(dir.File(c.name));
      EXPECT_EQ(Wallpaper(ID_WALLPAPER_CENTER), !expected.isEmpty()) << c.name << " modern " << modern;
      if (expected.isEmpty()) {
        EXPECT_EQ(ReadFileBytes(bitmap), "the wallpaper of before") << c.name << " modern " << modern;
        continue;
      }
      EXPECT_EQ(QImage(QString::fromStdString(bitmap)).size(), expected) << c.name << " modern " << modern;
      EXPECT_EQ(GSettingsValue("picture-uri"), "'" + FileUri(bitmap) + "'");
    }
  }
  g_bModernPictures = 1;
  // The pixels of a WebP, as the preview's reader decodes them.
  ShowPicture(dir.File("p.webp"));
  ASSERT_TRUE(Wallpaper(ID_WALLPAPER_FIT));
  EXPECT_EQ(QImage(QString::fromStdString(bitmap)).convertToFormat(QImage::Format_RGB32),
            QImage(QString::fromStdString(dir.File("p.webp"))).convertToFormat(QImage::Format_RGB32));
}

// A JPEG made to hold a decode for many seconds: the window goes on answering
// while the conversion runs, and the picture is refused.
TEST_F(PictureCommandsTest, ManyScanJpegIsRefusedWhileTheWindowAnswers) {
  const std::string bitmap = dir.File("Wallpaper.bmp");
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  QImage grey(1024, 1024, QImage::Format_RGB888);
  grey.fill(QColor(90, 100, 110));
  const std::string scans = dir.File("scans.jpg");
  WriteFileBytes(scans, JpegWithScans(ProgressiveJpeg(grey), 1891));
  WriteFileBytes(bitmap, "the wallpaper of before");
  const QString optionsBefore = GSettingsValue("picture-options");

  QSignalSpy shown(frame->ImageView(), &CImgView::loadEnded);
  ShowPicture(scans);
  ASSERT_TRUE(shown.wait(120000));
  EXPECT_FALSE(shown.back().front().toBool()) << "the preview refuses it too";

  QSignalSpy finished(&frame->ImageView()->Wallpaper(), &WallpaperSetter::finished);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  frame->OnCommand(ID_WALLPAPER_TILE);
  EXPECT_FALSE(frame->ImageView()->Wallpaper().Idle()) << "the command returns before the conversion ends";
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_GT(ticks, 0) << "the window's thread went on while the picture was read";
  EXPECT_FALSE(finished.back().front().toBool());
  EXPECT_EQ(ReadFileBytes(bitmap), "the wallpaper of before");
  EXPECT_EQ(GSettingsValue("picture-options"), optionsBefore);

  // The window closed during a conversion stops it and waits for it.
  frame->OnCommand(ID_WALLPAPER_TILE);
  EXPECT_FALSE(frame->ImageView()->Wallpaper().Idle());
  frame.reset();
  EXPECT_EQ(ReadFileBytes(bitmap), "the wallpaper of before");
}

TEST_F(PictureCommandsTest, PlasmaAndXfceAreSetOverTheSessionBus) {
  const std::string bitmap = dir.File("Wallpaper.bmp");
  QDBusConnection service = QDBusConnection::connectToBus(Desktop().bus.Address(), "desktop-shells");
  ASSERT_TRUE(service.isConnected());
  FakePlasmaShell plasma;
  FakeXfconf xfconf;
  ASSERT_TRUE(service.registerObject("/PlasmaShell", &plasma, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerObject("/org/xfce/Xfconf", &xfconf, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.kde.plasmashell"));
  ASSERT_TRUE(service.registerService("org.xfce.Xfconf"));
  const QString optionsBefore = GSettingsValue("picture-options");

  ShowPicture(picture);
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_TRUE(Wallpaper(ID_WALLPAPER_TILE));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !plasma.scripts.empty(); }));
  const QString script = plasma.scripts.front();
  EXPECT_TRUE(script.contains("d.writeConfig(\"Image\", \"" + FileUri(bitmap) + "\")")) << script.toStdString();
  EXPECT_TRUE(script.contains("d.writeConfig(\"FillMode\", 3)")) << script.toStdString();

  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  EXPECT_TRUE(Wallpaper(ID_WALLPAPER_FIT));
  ASSERT_TRUE(ProcessEventsUntil([&] { return xfconf.sets.size() == 4; }));
  const QString base = "/backdrop/screen0/monitorVirtual-1/";
  EXPECT_EQ(xfconf.sets[base + "workspace0/last-image"].toString(), QString::fromStdString(bitmap));
  EXPECT_EQ(xfconf.sets[base + "workspace1/last-image"].toString(), QString::fromStdString(bitmap));
  EXPECT_EQ(xfconf.sets[base + "workspace0/image-style"].toInt(), 3);
  EXPECT_EQ(xfconf.sets[base + "workspace1/image-style"].toInt(), 3);
  EXPECT_EQ(xfconf.channels.count("xfce4-desktop"), xfconf.channels.size());

  // Neither touched the GNOME settings.
  EXPECT_EQ(GSettingsValue("picture-options"), optionsBefore);
  QDBusConnection::disconnectFromBus("desktop-shells");
}

#include "picture_commands_test.moc"
