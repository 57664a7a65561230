// The About box and its links, and the Help menu's commands. What the desktop
// would open is recorded by URL handlers instead of being opened.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/BuildSettings.h"
#include "resources/ResourceIds.h"
#include "support/TempProgramDir.h"
#include "ui/AboutDlg.h"
#include "ui/LinkLabel.h"

// Takes the place of the desktop's default handlers while it lives.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  OpenedUrls() {
    for (const char* scheme : {"http", "https", "mailto", "file"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
  }
  ~OpenedUrls() override {
    for (const char* scheme : {"http", "https", "mailto", "file"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.append(url); }
};

namespace {

// A click at exactly `at` (QTest takes the point (0, 0) for "the middle").
void Click(QWidget* w, QPoint at, Qt::MouseButton button) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
}

// The build's own manual, as a build copy's program directory holds it.
std::string BuildManual() {
  return QFileInfo(QStringLiteral(CORVIDANE_PATH)).dir().filePath("Corvidane.html").toStdString();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where a browser given url ends: a page's "refresh" is followed.
QUrl Landing(QUrl url) {
  for (int hop = 0; hop < 4 && url.isLocalFile(); ++hop) {
    const std::string page = ReadText(url.toLocalFile().toStdString());
    static const std::regex kRefresh(R"re(<meta http-equiv="refresh" content="0; url=([^"]+)">)re");
    std::smatch refresh;
    if (!std::regex_search(page, refresh, kRefresh)) break;
    url = QUrl(QString::fromStdString(refresh[1]));
  }
  return url;
}

// Where a page of the maker's leads: the address the build names, or else the
// "About Corvidane" section of the manual in the program directory, a file
// that is there and holds that section.
void ExpectMakerPage(const QUrl& opened, const char* setting, const TempProgramDir& dir) {
  if (*setting) {
    EXPECT_EQ(opened, QUrl(setting));
    return;
  }
  const QUrl url = Landing(opened);
  EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
  EXPECT_EQ(url.toLocalFile().toStdString(), dir.File("Corvidane.html"));
  EXPECT_EQ(url.fragment(), "about");
  EXPECT_NE(ReadText(url.toLocalFile().toStdString()).find("id=\"about\""), std::string::npos);
}

// The address a link of the maker's page shows: the one it stands for.
QString MakerPageText(const char* setting, const TempProgramDir& dir) {
  if (*setting) return setting;
  return QUrl::fromLocalFile(QString::fromStdString(dir.File("Corvidane.html"))).toString() + "#about";
}

// A program directory with the build's manual in it.
class ManualDir : public TempProgramDir {
 public:
  ManualDir() { Write("Corvidane.html", ReadText(BuildManual())); }
};

class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = std::make_unique<CAboutDlg>();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  }
  ManualDir dir;
  std::unique_ptr<CAboutDlg> dlg;
  OpenedUrls opened;
};

}  // namespace

TEST_F(AboutDlgTest, VersionNoticeBannerAndLinkTexts) {
  EXPECT_EQ(dlg->windowTitle(), "About Corvidane");
  QStringList texts;
  for (const QLabel* label : dlg->findChildren<QLabel*>())
    if (!qobject_cast<const CLinkLabel*>(label)) texts << label->text();
  EXPECT_TRUE(texts.contains(QString("Corvidane Version ") + PROJECT_VERSION));
  EXPECT_TRUE(texts.contains("Corvidane Version 1.02"));
  EXPECT_TRUE(texts.contains("Any Problem or Suggestion:"));
  const QLabel* notice = dlg->findChild<QLabel*>("IDC_NOTICE");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains("GNU General Public License, version 3 or")) << notice->text().toStdString();

  const QLabel* banner = dlg->findChild<QLabel*>("IDB_LOGO_BANNER");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->pixmap().size(), QSize(449, 62));

  // Each link shows the address it opens.
  struct Link {
    CLinkLabel* label;
    const char* setting;
  };
  const Link pages[] = {{dlg->HomePageLink(), MAKER_HOME_PAGE}, {dlg->GuestBookLink(), MAKER_GUESTBOOK_PAGE}};
  for (const Link& link : pages) {
    SCOPED_TRACE(link.label->objectName().toStdString());
    ExpectMakerPage(QUrl(link.label->Url()), link.setting, dir);
    EXPECT_EQ(link.label->text(), MakerPageText(link.setting, dir));
    EXPECT_EQ(link.label->cursor().shape(), Qt::PointingHandCursor);
  }
  // A mail link only where the build names the maker's address.
  if (*MAKER_SUPPORT_MAIL) {
    ASSERT_NE(dlg->SupportMailLink(), nullptr);
    EXPECT_EQ(dlg->SupportMailLink()->text(), MAKER_SUPPORT_MAIL);
    EXPECT_EQ(dlg->SupportMailLink()->Url(), QString("mailto:") + MAKER_SUPPORT_MAIL);
  } else {
    EXPECT_EQ(dlg->SupportMailLink(), nullptr);
    for (const CLinkLabel* link : dlg->findChildren<CLinkLabel*>())
      EXPECT_FALSE(link->Url().startsWith("mailto:")) << link->Url().toStdString();
  }
}

TEST_F(AboutDlgTest, LinksAreBlueAndUnderlined) {
  CLinkLabel* link = dlg->HomePageLink();
  const QImage image = link->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QSize text = link->TextSize();
  int blue = 0, other = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == QColor(0, 0, 255))
        ++blue;
      else if (c.red() < 200 && c.blue() < 200)
        ++other;  // dark ink that is not the link's blue
    }
  EXPECT_GT(blue, text.width()) << "the underline alone is as wide as the text";
  EXPECT_EQ(other, 0);
  // The underline: a row of blue under the whole text.
  bool underline = false;
  for (int y = 0; y < image.height() && !underline; ++y) {
    int run = 0;
    for (int x = 0; x < text.width(); ++x) run += image.pixelColor(x, y) == QColor(0, 0, 255);
    underline = run >= text.width() * 9 / 10;
  }
  EXPECT_TRUE(underline);
}

TEST_F(AboutDlgTest, OnlyALeftClickOnTheTextOpensTheLink) {
  std::vector<CLinkLabel*> links = {dlg->HomePageLink(), dlg->GuestBookLink()};
  if (dlg->SupportMailLink()) links.push_back(dlg->SupportMailLink());
  for (CLinkLabel* label : links) {
    const QUrl url(label->Url());
    SCOPED_TRACE(url.toString().toStdString());
    opened.urls.clear();
    const QSize text = label->TextSize();
    // The control reaches further right than its text.
    label->setFixedWidth(text.width() + 40);

    Click(label, QPoint(text.width(), 0), Qt::LeftButton);
    Click(label, QPoint(text.width() + 2, text.height() / 2), Qt::LeftButton);
    Click(label, QPoint(2, text.height() / 2), Qt::RightButton);
    EXPECT_TRUE(opened.urls.isEmpty()) << "right of the text, or not the left button";

    Click(label, QPoint(0, 0), Qt::LeftButton);
    Click(label, QPoint(text.width() - 1, text.height() - 1), Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], url);
    EXPECT_EQ(opened.urls[1], url);
  }
}

TEST(HelpMenuTest, CommandsOpenTheManualAndTheMakersAddresses) {
  ManualDir dir;
  CMainFrame frame(dir.path());
  OpenedUrls opened;
  struct Case {
    int id;
    const char* setting;  // the maker's page, or null for the manual itself
    const char* prompt;
  };
  const Case cases[] = {
      {ID_HELP_USER_MANUAL, nullptr, "Open user manual"},
      {ID_CHECK_NEW_VERSION, MAKER_NEW_VERSION_PAGE, "Check for a new version of Corvidane"},
      {ID_GO_HOMEPAGE, MAKER_HOME_PAGE, "Go to the Corvidane home page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(frame.Action(c.id)->statusTip(), c.prompt);
    opened.urls.clear();
    frame.Action(c.id)->trigger();
    ASSERT_EQ(opened.urls.size(), 1);
    if (c.setting)
      ExpectMakerPage(opened.urls[0], c.setting, dir);
    else
      EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(dir.File("Corvidane.html"))));
  }

  // "Email to us" is offered only where the build names the maker's address.
  QAction* mail = frame.Action(ID_EMAIL_US);
  EXPECT_EQ(mail->statusTip(), "Email to Tessmar");
  EXPECT_EQ(mail->isVisible(), *MAKER_ADMIN_MAIL != 0);
  opened.urls.clear();
  mail->trigger();
  if (*MAKER_ADMIN_MAIL)
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QString("mailto:") + MAKER_ADMIN_MAIL)});
  else
    EXPECT_TRUE(opened.urls.isEmpty());

  // Help > About opens the About box, owned by the main window.
  QWidget* parent = nullptr;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
      parent = about->parentWidget();
      about->accept();
    }
  });
  poll.start(10);
  frame.Action(ID_APP_ABOUT)->trigger();
  EXPECT_EQ(parent, &frame);
}

TEST(UserManualTest, TheBuildPutsTheManualIntoTheProgramDirectory) {
  std::ifstream in(BuildManual());
  ASSERT_TRUE(in) << BuildManual();
  std::stringstream html;
  html << in.rdbuf();
  // The extension's installation is reached through its own section, the maker's pages through theirs.
  EXPECT_NE(html.str().find("id=\"browser\""), std::string::npos);
  EXPECT_NE(html.str().find("id=\"about\""), std::string::npos);
  EXPECT_NE(html.str().find(std::string("version ") + PROJECT_VERSION), std::string::npos) << "the version is filled in";
  EXPECT_EQ(html.str().find("@PROJECT_VERSION@"), std::string::npos);
  // Both kinds of copy are told how to set up the extension.
  for (const char* named : {"/usr/share/corvidane/extension", "BUILD/bin/extension", "GNU General Public License"})
    EXPECT_NE(html.str().find(named), std::string::npos) << named;
  for (const char* named : {"corvbar --register", "Grab Selected Pics", "Grab Pics in Selected Links", "Goto Homepage",
                            "Conf.ini", "IncludeKey.ini", "ExcludeKey.ini", ".sog", ".eog", "Wallpaper.bmp", ".pdd",
                            ".wdd", "corvidane-cli"})
    EXPECT_NE(html.str().find(named), std::string::npos) << named;
}

#include "about_dlg_test.moc"
