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
#include <sstream>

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

class AboutDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = std::make_unique<CAboutDlg>();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  }
  std::unique_ptr<CAboutDlg> dlg;
  OpenedUrls opened;
};

}  // namespace

TEST_F(AboutDlgTest, VersionNoticeBannerAndLinkTexts) {
  EXPECT_EQ(dlg->windowTitle(), "About Corvidane");
  QStringList texts;
  for (const QLabel* label : dlg->findChildren<QLabel*>())
    if (!qobject_cast<const CLinkLabel*>(label)) texts << label->text();
  EXPECT_TRUE(texts.contains("Corvidane Version 1.02"));
  EXPECT_TRUE(texts.contains("Any Problem or Suggestion:"));

  const QLabel* banner = dlg->findChild<QLabel*>("IDB_LOGO_BANNER");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->pixmap().size(), QSize(449, 62));

  struct Link {
    CLinkLabel* label;
    QString text, url;
  };
  const Link links[] = {
      {dlg->HomePageLink(), MAKER_HOME_PAGE, MAKER_HOME_PAGE},
      {dlg->SupportMailLink(), MAKER_SUPPORT_MAIL, QString("mailto:") + MAKER_SUPPORT_MAIL},
      {dlg->GuestBookLink(), MAKER_GUESTBOOK_PAGE, MAKER_GUESTBOOK_PAGE},
  };
  for (const Link& link : links) {
    EXPECT_EQ(link.label->text(), link.text);
    EXPECT_EQ(link.label->Url(), link.url);
    EXPECT_EQ(link.label->cursor().shape(), Qt::PointingHandCursor);
  }
  // The defaults lie under a reserved example domain.
  EXPECT_TRUE(QUrl(MAKER_HOME_PAGE).host().endsWith(".example.org")) << MAKER_HOME_PAGE;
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
  struct Case {
    CLinkLabel* label;
    QUrl url;
  };
  const Case cases[] = {
      {dlg->HomePageLink(), QUrl(MAKER_HOME_PAGE)},
      {dlg->SupportMailLink(), QUrl(QString("mailto:") + MAKER_SUPPORT_MAIL)},
      {dlg->GuestBookLink(), QUrl(MAKER_GUESTBOOK_PAGE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toString().toStdString());
    opened.urls.clear();
    const QSize text = c.label->TextSize();
    // The control reaches further right than its text.
    ASSERT_GT(c.label->width(), text.width() + 4);

    Click(c.label, QPoint(text.width(), 0), Qt::LeftButton);
    Click(c.label, QPoint(text.width() + 2, text.height() / 2), Qt::LeftButton);
    Click(c.label, QPoint(2, text.height() / 2), Qt::RightButton);
    EXPECT_TRUE(opened.urls.isEmpty()) << "right of the text, or not the left button";

    Click(c.label, QPoint(0, 0), Qt::LeftButton);
    Click(c.label, QPoint(text.width() - 1, text.height() - 1), Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], c.url);
    EXPECT_EQ(opened.urls[1], c.url);
  }
}

TEST(HelpMenuTest, CommandsOpenTheManualAndTheMakersAddresses) {
  TempProgramDir dir;
  CMainFrame frame(dir.path());
  OpenedUrls opened;
  struct Case {
    int id;
    QUrl url;
    const char* prompt;
  };
  const Case cases[] = {
      {ID_HELP_USER_MANUAL, QUrl::fromLocalFile(QString::fromStdString(dir.File("Corvidane.html"))),
       "Open user manual"},
      {ID_CHECK_NEW_VERSION, QUrl(MAKER_NEW_VERSION_PAGE), "Check for a new version of Corvidane"},
      {ID_GO_HOMEPAGE, QUrl(MAKER_HOME_PAGE), "Go to the Corvidane home page"},
      {ID_EMAIL_US, QUrl(QString("mailto:") + MAKER_ADMIN_MAIL), "Email to Tessmar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame.Action(c.id)->statusTip(), c.prompt);
    opened.urls.clear();
    frame.Action(c.id)->trigger();
    ASSERT_EQ(opened.urls.size(), 1) << c.id;
    EXPECT_EQ(opened.urls[0], c.url) << c.id;
  }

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
  const QString path = QFileInfo(QStringLiteral(CORVIDANE_PATH)).dir().filePath("Corvidane.html");
  std::ifstream in(path.toStdString());
  ASSERT_TRUE(in) << path.toStdString();
  std::stringstream html;
  html << in.rdbuf();
  // The extension's installation is reached through its own section.
  EXPECT_NE(html.str().find("id=\"browser\""), std::string::npos);
  for (const char* named : {"corvbar --register", "Grab Selected Pics", "Grab Pics in Selected Links", "Goto Homepage",
                            "Conf.ini", "IncludeKey.ini", "ExcludeKey.ini", ".sog", ".eog", "Wallpaper.bmp", ".pdd",
                            ".wdd", "corvidane-cli"})
    EXPECT_NE(html.str().find(named), std::string::npos) << named;
}

#include "about_dlg_test.moc"
