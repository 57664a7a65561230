// The Options dialog against a real Conf.ini: what it shows, what OK writes,
// what Cancel leaves alone, and the keys that stop at its pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "platform/ProfileFile.h"
#include "resources/ResourceIds.h"
#include "support/MessageRecorder.h"
#include "support/TempProgramDir.h"
#include "ui/GeneralPage.h"
#include "net/UserAgent.h"
#include "ui/NumberEdit.h"
#include "ui/OptionsDlg.h"
#include "ui/ShowPicsPage.h"
#include "ui/TabPageCtrl.h"

namespace {

// A key is nullopt when Conf.ini lacks it, so an absent key can be told apart from one written as
// 0.
struct Keys {
  std::optional<std::string> fullShow, minClicX, minStart;
};

Keys ReadKeys(const TempProgramDir& dir) {
  // Reads the file as it is on disk rather than the globals, to check what OK actually stored.
  const ProfileFile conf = ProfileFile::Load(dir.File("Conf.ini"));
  return {conf.Find("Showpic", "FullShow"), conf.Find("General", "MinClicX"), conf.Find("General", "MinStart")};
}

class OptionsDlgTest : public ::testing::Test {
 protected:
  // The dialog has no parent here. It is shown and activated so that clicks and key presses reach
  // it.
  void Open() {
    dlg = std::make_unique<COptionsDlg>();
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  }
  void TearDown() override { dlg.reset(); }

  TempProgramDir dir;
  std::unique_ptr<COptionsDlg> dlg;
};

}  // namespace

TEST_F(OptionsDlgTest, TwoPagesWithTheirTexts) {
  Open();
  EXPECT_EQ(dlg->windowTitle(), "Options");
  CTabPageCtrl* tabs = dlg->TabCtrl();
  ASSERT_EQ(tabs->PageCount(), 2);
  EXPECT_EQ(tabs->TabBar()->tabText(0), "General");
  EXPECT_EQ(tabs->TabBar()->tabText(1), "Show pics");
  EXPECT_EQ(tabs->PageResourceId(0), IDD_GENERAL_PAGE);
  EXPECT_EQ(tabs->PageResourceId(1), IDD_SHOW_PICS_PAGE);
  EXPECT_EQ(tabs->ShownPage(), 0);
  EXPECT_TRUE(dlg->GeneralPage()->isVisible());
  EXPECT_FALSE(dlg->ShowPicsPage()->isVisible());

  EXPECT_EQ(dlg->GeneralPage()->MinClickXBox()->text(), "Minimize main window on click X");
  EXPECT_EQ(dlg->GeneralPage()->MinStartBox()->text(), "Start main window minimized");
  EXPECT_EQ(dlg->ShowPicsPage()->FullViewButton()->text(), "Show pictures in full view.");
  EXPECT_EQ(dlg->ShowPicsPage()->ProportionalButton()->text(),
            "Show pictures according to orginal\nlong wide proportion.");
  // OK is the default button, which is why Return on it accepts the dialog later.
  EXPECT_TRUE(dlg->OkButton()->isDefault());

  // A click on a tab shows its page.
  QTest::mouseClick(tabs->TabBar(), Qt::LeftButton, {}, tabs->TabBar()->tabRect(1).center());
  EXPECT_EQ(tabs->ShownPage(), 1);
  EXPECT_TRUE(dlg->ShowPicsPage()->isVisible());
  EXPECT_FALSE(dlg->GeneralPage()->isVisible());
}

TEST_F(OptionsDlgTest, OkWritesEveryKeyAndCancelNothing) {
  struct Case {
    const char* what;
    const char* conf;  // Conf.ini before
    bool shownFull, shownMinClicX, shownMinStart;
    bool full, minClicX, minStart;  // what the user sets
    bool ok;
    Keys after;  // nullopt: missing
  };
  // Traced for the second case: FullShow=2 reads as on, so the full view button starts checked.
  // The user keeps full view, ticks MinClicX and leaves MinStart off, and OK writes 1, 1 and 0.
  const Case cases[] = {
      {"nothing stored: OK writes the three keys as they are", "", false, false, false, false, false, false, true,
       {"0", "0", "0"}},
      {"a switch stored as 2 reads as on and is written back as 1",
       "[Showpic]\r\nFullShow=2\r\n[General]\r\nMinClicX=1\r\nMinStart=0\r\n", true, true, false, true, true, false,
       true, {"1", "1", "0"}},
      {"every switch turned over",
       "[Showpic]\r\nFullShow=1\r\n[General]\r\nMinClicX=0\r\nMinStart=1\r\n", true, false, true, false, true, false,
       true, {"0", "1", "0"}},
      {"Cancel after changes writes nothing", "[Showpic]\r\nFullShow=0\r\n", false, false, false, true, true, true,
       false, {"0", std::nullopt, std::nullopt}},
      {"Cancel with no file makes none", "", false, false, false, true, false, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty conf means no file at all, so the previous case's file is removed.
    if (*c.conf)
      dir.Write("Conf.ini", c.conf);
    else
      std::remove(dir.File("Conf.ini").c_str());
    // The globals are reset and loaded from this case's file before the dialog reads them.
    ResetSettings();
    LoadSettings();
    // Taken before opening, to show that Cancel leaves the file unchanged byte for byte.
    const std::string before = dir.Read("Conf.ini");

    Open();
    CGeneralPage* general = dlg->GeneralPage();
    CShowPicsPage* pics = dlg->ShowPicsPage();
    // The two radio buttons show opposite states of the one stored switch.
    EXPECT_EQ(pics->FullViewButton()->isChecked(), c.shownFull);
    EXPECT_EQ(pics->ProportionalButton()->isChecked(), !c.shownFull);
    EXPECT_EQ(general->MinClickXBox()->isChecked(), c.shownMinClicX);
    EXPECT_EQ(general->MinStartBox()->isChecked(), c.shownMinStart);

    // The user's clicks: the radio buttons uncheck each other.
    QTest::mouseClick(dlg->TabCtrl()->TabBar(), Qt::LeftButton, {}, dlg->TabCtrl()->TabBar()->tabRect(1).center());
    QRadioButton* wanted = c.full ? pics->FullViewButton() : pics->ProportionalButton();
    // Clicking near the left edge at mid-height hits the button itself, as a user would.
    QTest::mouseClick(wanted, Qt::LeftButton, {}, QPoint(5, wanted->height() / 2));
    EXPECT_TRUE(wanted->isChecked());
    EXPECT_NE(pics->FullViewButton()->isChecked(), pics->ProportionalButton()->isChecked());
    general->MinClickXBox()->setChecked(c.minClicX);
    general->MinStartBox()->setChecked(c.minStart);
    EXPECT_EQ(g_bFullShow != 0, c.shownFull) << "nothing changes before OK";

    QTest::mouseClick(c.ok ? dlg->OkButton() : dlg->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), c.ok ? QDialog::Accepted : QDialog::Rejected);

    const Keys keys = ReadKeys(dir);
    EXPECT_EQ(keys.fullShow, c.after.fullShow);
    EXPECT_EQ(keys.minClicX, c.after.minClicX);
    EXPECT_EQ(keys.minStart, c.after.minStart);
    if (c.ok) {
      EXPECT_EQ(g_bFullShow, c.full ? 1 : 0);
      EXPECT_EQ(g_bMinClicX, c.minClicX ? 1 : 0);
      EXPECT_EQ(g_bMinStart, c.minStart ? 1 : 0);
    } else {
      // Cancel leaves both the file and the globals as they were loaded.
      EXPECT_EQ(dir.Read("Conf.ini"), before);
      EXPECT_EQ(g_bFullShow != 0, c.shownFull);
      EXPECT_EQ(g_bMinClicX != 0, c.shownMinClicX);
      EXPECT_EQ(g_bMinStart != 0, c.shownMinStart);
    }
  }
}

TEST_F(OptionsDlgTest, OkWritesTheKeysInOrderAndKeepsTheOthers) {
  // A section the dialog does not own must survive OK.
  dir.Write("Conf.ini", "[Download]\r\nmaxsize=700\r\n");
  LoadSettings();
  Open();
  // OK appends each section it owns after the kept one, each preceded by a blank line, and writes
  // every [Settings] key at its current value, here the defaults.
  QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
  EXPECT_EQ(dir.Read("Conf.ini"),
            "[Download]\r\nmaxsize=700\r\n\r\n[Showpic]\r\nFullShow=0\r\n\r\n[General]\r\nMinClicX=0\r\nMinStart=0\r\n"
            "\r\n[Settings]\r\nFollowRedirects=1\r\nModernPictures=1\r\nLinkedPictures=1\r\nFolderPerPage=0\r\nSkipDownloaded=1\r\n"
            "ServerConnections=10\r\nServerDelayMs=0\r\n");
}

// The pace per server: shown as Conf.ini holds it (held to its bounds), written as typed (likewise).
TEST_F(OptionsDlgTest, ServerPaceShowsAndWritesItsKeys) {
  // Member function pointers pick the field's getter, so one loop covers both keys.
  const struct {
    const char* key;
    CNumberEdit* (CGeneralPage::*edit)() const;
    int* value;
    const char* stored;  // in Conf.ini, "" for none
    int shown;
    const char* typed;
    const char* written;
  } cases[] = {
      {"ServerConnections", &CGeneralPage::ServerConnectionsEdit, &g_nServerConnections, "", 10, "2", "2"},
      {"ServerConnections", &CGeneralPage::ServerConnectionsEdit, &g_nServerConnections, "3", 3, "0", "1"},
      {"ServerConnections", &CGeneralPage::ServerConnectionsEdit, &g_nServerConnections, "99", 10, "11", "10"},
      {"ServerDelayMs", &CGeneralPage::ServerDelayEdit, &g_nServerDelayMs, "", 0, "250", "250"},
      {"ServerDelayMs", &CGeneralPage::ServerDelayEdit, &g_nServerDelayMs, "900000", 600000, "", "0"},
      {"ServerDelayMs", &CGeneralPage::ServerDelayEdit, &g_nServerDelayMs, "1500", 1500, "9999999", "600000"},
  };
  // Traced from the table: ServerConnections is held between 1 and 10, so a stored 99 shows 10 and
  // a typed 0 writes 1. ServerDelayMs is held between 0 and 600000, so a stored 900000 shows
  // 600000 and an empty field writes 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    // An empty stored value leaves Conf.ini empty, so the dialog shows the default.
    dir.Write("Conf.ini", *c.stored ? std::string("[Settings]\r\n") + c.key + "=" + c.stored + "\r\n" : "");
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(*c.value, c.shown);
    Open();
    CNumberEdit* edit = (dlg->GeneralPage()->*c.edit)();
    EXPECT_EQ(edit->GetValue(), static_cast<uint32_t>(c.shown));
    edit->setText(QString::fromLatin1(c.typed));
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(ProfileFile::Load(dir.File("Conf.ini")).Find("Settings", c.key), c.written);
    // The global is updated with the same bounded value as the file.
    EXPECT_EQ(std::to_string(*c.value), c.written);
    // Each case opens a new dialog that reads the freshly loaded globals.
    dlg.reset();
  }
}

// The switches of [Settings], at their default unless Conf.ini says otherwise.
TEST_F(OptionsDlgTest, SettingsSwitchesShowAndWriteTheirKeys) {
  const struct {
    const char* key;
    const char* text;
    QCheckBox* (CGeneralPage::*box)() const;
    int* value;
    bool byDefault;
  } switches[] = {
      {"FollowRedirects", "Follow redirections", &CGeneralPage::FollowRedirectsBox, &g_bFollowRedirects, true},
      {"ModernPictures", "Find pictures of modern pages (srcset, lazy loading)", &CGeneralPage::ModernPicturesBox,
       &g_bModernPictures, true},
      {"LinkedPictures", "Take the full-size picture a thumbnail links to", &CGeneralPage::LinkedPicturesBox,
       &g_bLinkedPictures, true},
      {"FolderPerPage", "Put each page's pictures in a folder of its own", &CGeneralPage::FolderPerPageBox,
       &g_bFolderPerPage, false},
      {"SkipDownloaded", "Skip pictures already downloaded", &CGeneralPage::SkipDownloadedBox, &g_bSkipDownloaded,
       true},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(s.key);
    for (const bool stored : {true, false}) {
      const std::string written = std::string("[Settings]\r\n") + s.key + (stored ? "=1\r\n" : "=0\r\n");
      // When the stored value equals the default, Conf.ini is left empty so the default itself is
      // tested. Otherwise the key is written explicitly.
      dir.Write("Conf.ini", stored == s.byDefault ? "" : written);
      ResetSettings();
      LoadSettings();
      EXPECT_EQ(*s.value, stored ? 1 : 0);
      Open();
      QCheckBox* box = (dlg->GeneralPage()->*s.box)();
      EXPECT_EQ(box->text(), s.text);
      EXPECT_EQ(box->isChecked(), stored);
      // Turning the box over and pressing OK must flip both the global and the key.
      box->setChecked(!stored);
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      EXPECT_EQ(*s.value, stored ? 0 : 1);
      EXPECT_EQ(ProfileFile::Load(dir.File("Conf.ini")).Find("Settings", s.key), stored ? "0" : "1");
      dlg.reset();
    }
  }
}

// The User-Agent field: empty shows Corvidane's own greyed; a typed agent
// is written on OK, and a field left as it was writes nothing.
TEST_F(OptionsDlgTest, UserAgentFieldShowsAndWritesItsKey) {
  const struct {
    const char* what;
    const char* conf;
    const char* shown;
    const char* typed;
    // nullopt means OK must leave no UserAgent key at all.
    std::optional<std::string> written;
  } cases[] = {
      {"none set, none typed", "", "", "", std::nullopt},
      {"one typed", "", "", "  Gallery-Fetcher/3.1 ", "Gallery-Fetcher/3.1"},
      {"one set, left as it is", "[Settings]\r\nUserAgent=Mine/1\r\n", "Mine/1", "Mine/1", "Mine/1"},
      {"one set, cleared", "[Settings]\r\nUserAgent=Mine/1\r\n", "Mine/1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("Conf.ini", c.conf);
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(g_strUserAgent, c.shown);
    Open();
    QLineEdit* edit = dlg->GeneralPage()->UserAgentEdit();
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    // The placeholder shows the built-in agent, so an empty field still shows which agent is sent.
    EXPECT_EQ(edit->placeholderText().toStdString(), DefaultUserAgent());
    // Traced: "  Gallery-Fetcher/3.1 " is written trimmed. An empty field with none set writes no
    // key, while clearing a stored agent writes the key empty.
    edit->setText(QString::fromUtf8(c.typed));
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    const auto stored = ProfileFile::Load(dir.File("Conf.ini")).Find("Settings", "UserAgent");
    EXPECT_EQ(stored ? std::optional<std::string>(*stored) : std::nullopt, c.written);
    // The global follows the file, and a missing key reads as empty.
    EXPECT_EQ(g_strUserAgent, c.written.value_or(""));
    dlg.reset();
  }
}

TEST_F(OptionsDlgTest, EnterAndEscapeStopAtThePages) {
  Open();
  QCheckBox* box = dlg->GeneralPage()->MinClickXBox();
  box->setFocus();
  // The key presses must land on a control inside a page, so focus is checked first.
  ASSERT_TRUE(box->hasFocus());
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(box, key);
    EXPECT_TRUE(dlg->isVisible()) << key;
  }
  QTest::mouseClick(dlg->TabCtrl()->TabBar(), Qt::LeftButton, {}, dlg->TabCtrl()->TabBar()->tabRect(1).center());
  QRadioButton* radio = dlg->ShowPicsPage()->FullViewButton();
  radio->setFocus();
  // On the second page too, Return and Escape stop at the radio button.
  QTest::keyClick(radio, Qt::Key_Return);
  QTest::keyClick(radio, Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible());
  // No Conf.ini means no key press confirmed the dialog.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("Conf.ini")))) << "nothing confirmed";

  // Outside the pages the keys work as in any dialog.
  dlg->OkButton()->setFocus();
  // Once focus is on the OK button, Return accepts as in any dialog.
  QTest::keyClick(dlg->OkButton(), Qt::Key_Return);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST(OptionsInFrameTest, ToolsOptionsAndTheSwitchesTakeEffectWhereTheFrameReadsThem) {
  TempProgramDir dir;
  auto frame = std::make_unique<CMainFrame>(dir.path());
  frame->show();
  QWidget* parent = nullptr;
  QTimer poll;
  // The options dialog runs modally inside trigger, so a timer polls for it and answers from
  // within that nested loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* options = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
    if (!options) return;
    // The parent is kept to check that the dialog opened over the frame.
    parent = options->parentWidget();
    options->GeneralPage()->MinClickXBox()->setChecked(true);
    options->GeneralPage()->MinStartBox()->setChecked(true);
    options->accept();
  });
  poll.start(10);
  // trigger returns only after the modal dialog has closed, so the poll can stop right after it.
  frame->Action(ID_OPTIONS)->trigger();
  poll.stop();
  EXPECT_EQ(parent, frame.get());
  ASSERT_EQ(g_bMinClicX, 1);

  // The close box now minimizes.
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isMinimized());
  frame.reset();

  // The next start is minimized.
  auto next = std::make_unique<CMainFrame>(dir.path());
  next->show();
  EXPECT_TRUE(next->isMinimized());
}
