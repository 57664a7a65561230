/*
 * Tests the dialog that lists the addresses in a hand-off file (a link list or a picture list) so
 * the user can tick the ones to add. Each test writes a hand-off file, builds the dialog on it
 * with a MessageRecorder as its frame, then drives the buttons and the header directly. OK sends
 * each ticked picture to the frame as a WM_PICTURE_FOUND message carrying a PictureTask. It pushes
 * each ticked page onto the global g_PageQueue and posts one WM_PAGE_QUEUE for it. Because
 * g_PageQueue and g_bModernPictures are globals, the fixture resets them around every test.
 */
#include "ui/SelectUrlDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/PageQueue.h"
#include "files/HandoffFile.h"
#include "settings/Settings.h"
#include "support/MessageRecorder.h"
#include "support/TempProgramDir.h"

namespace {

class SelectUrlDlgTest : public ::testing::Test {
 protected:
  // g_PageQueue is global and outlives each test, so pages left by an earlier test would show up
  // in this one's expected queue.
  void SetUp() override { g_PageQueue.clear(); }
  void TearDown() override {
    g_PageQueue.clear();
    // OkTurnsTickedRowsIntoWork sets g_bModernPictures to 0 for one case; restoring 1 keeps later
    // tests on the default rule.
    g_bModernPictures = 1;
  }
  // A dialog on a hand-off file holding these bytes.
  std::unique_ptr<CSelectUrlDlg> Open(int kind, const std::string& bytes) {
    // The file number 5 is fixed, so for HANDOFF_LINKS the file is "5.wdd", the name the first
    // test checks has been deleted.
    const std::string name = HandoffFileName(kind, 5);
    dir.Write(name, bytes);
    return std::make_unique<CSelectUrlDlg>(kind, dir.File(name), &frame);
  }
  // Every line gets a CRLF, the last one too: {"a", "b"} becomes "a\r\nb\r\n".
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return bytes;
  }
  static QPushButton* Button(CSelectUrlDlg& dlg, const char* name) {
    return dlg.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // One character per row from the top: 'x' when checked, '.' when not, so four rows with the
  // first and third ticked read "x.x.".
  static std::string Ticks(const CSelectUrlDlg& dlg) {
    std::string ticks;
    for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) ticks += dlg.IsRowChecked(i) ? 'x' : '.';
    return ticks;
  }
  // Only the first ticks.size() rows are touched; rows past the string keep their state.
  static void Tick(CSelectUrlDlg& dlg, const std::string& ticks) {
    for (int i = 0; i < static_cast<int>(ticks.size()); ++i)
      dlg.List()->topLevelItem(i)->setCheckState(0, ticks[static_cast<size_t>(i)] == 'x' ? Qt::Checked : Qt::Unchecked);
  }
  // The address and page of each picture handed to the frame, in order.
  std::vector<std::pair<std::string, std::string>> FoundPictures() const {
    std::vector<std::pair<std::string, std::string>> found;
    // The message's lParam carries a pointer to the PictureTask, read back here for its address
    // and page.
    for (const RecordedMessage& m : frame.Of(WM_PICTURE_FOUND)) {
      const auto* task = reinterpret_cast<const PictureTask*>(m.lParam);
      found.emplace_back(task->Url(), task->m_strPage);
    }
    return found;
  }
  TempProgramDir dir;
  MessageRecorder frame;
};

}  // namespace

TEST_F(SelectUrlDlgTest, ShowsTheFileInReverseAndDeletesItAtOnce) {
  // The file mixes CRLF and bare LF endings and holds one blank line; the rows come out last line
  // first, and the blank line stays as an empty row.
  auto dlg = Open(HANDOFF_LINKS, "http://h/a\r\n\r\nhttp://h/b\nhttp://h/c\r\n");
  struct stat st{};
  // A failing stat means the file was already gone once the constructor returned.
  EXPECT_NE(stat(dir.File("5.wdd").c_str(), &st), 0) << "deleted before the user chooses";
  EXPECT_EQ(dlg->RowTexts(), (std::vector<std::string>{"http://h/c", "http://h/b", "", "http://h/a"}));
  EXPECT_EQ(Ticks(*dlg), "....");

  EXPECT_EQ(dlg->windowTitle(), "Select URL");
  EXPECT_EQ(dlg->List()->objectName(), "IDC_URL_LIST");
  EXPECT_EQ(dlg->List()->headerItem()->text(0), "Url");
  EXPECT_EQ(dlg->List()->columnCount(), 1);
  EXPECT_EQ(dlg->List()->columnWidth(0), 500);
  EXPECT_EQ(dlg->List()->selectionMode(), QAbstractItemView::ExtendedSelection);
  bool notice = false;
  for (const QLabel* label : dlg->findChildren<QLabel*>())
    notice |= label->text() == "Notice: Only selected URL(s) will be added to job list.";
  EXPECT_TRUE(notice);
  const std::pair<const char*, const char*> buttons[] = {{"IDC_SELECT_ALL", "Select All"},
                                                         {"IDC_UNSELECT", "UnSelect"},
                                                         {"IDC_MARK_HIGHLIGHT", "Mark Highlight"},
                                                         {"IDOK", "OK"},
                                                         {"IDCANCEL", "Cancel"}};
  for (const auto& [name, text] : buttons) {
    ASSERT_NE(Button(*dlg, name), nullptr) << name;
    EXPECT_EQ(Button(*dlg, name)->text(), text);
  }
  EXPECT_TRUE(Button(*dlg, "IDOK")->isDefault());

  // OK with nothing ticked: nothing sent, the dialog stays.
  dlg->show();
  Button(*dlg, "IDOK")->click();
  EXPECT_TRUE(dlg->isVisible());
  // Events are processed so that any message the click might have queued would have arrived before
  // the recorder is checked.
  QApplication::processEvents();
  EXPECT_TRUE(frame.messages.empty());
  Button(*dlg, "IDCANCEL")->click();
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST_F(SelectUrlDlgTest, AMissingFileGivesAnEmptyList) {
  // No file was written under this name, so the dialog is built on a path that does not exist.
  CSelectUrlDlg dlg(HANDOFF_PICTURES, dir.File("77.pdd"), &frame);
  EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
  dlg.show();
  Button(dlg, "IDOK")->click();
  EXPECT_TRUE(dlg.isVisible());
  dlg.reject();
}

TEST_F(SelectUrlDlgTest, ButtonsTickUntickAndSort) {
  struct Case {
    const char* what;
    std::string ticked;               // before, top row first
    std::vector<int> highlighted;     // rows highlighted before
    std::function<void(CSelectUrlDlg&)> act;
    std::string expected;
  };
  // UnSelect inverts every tick instead of clearing them, and Mark Highlight only adds ticks on
  // selected rows, never removing any.
  const Case cases[] = {
      {"Select All", ".x..", {}, [](CSelectUrlDlg& d) { d.OnSelectAll(); }, "xxxx"},
      {"UnSelect inverts", "x.x.", {}, [](CSelectUrlDlg& d) { d.OnUnSelect(); }, ".x.x"},
      {"UnSelect twice", "x.x.", {}, [](CSelectUrlDlg& d) { d.OnUnSelect(); d.OnUnSelect(); }, "x.x."},
      {"Mark Highlight ticks highlighted rows only", "x...", {1, 3},
       [](CSelectUrlDlg& d) { d.OnMarkHighlight(); }, "xx.x"},
      {"Mark Highlight keeps ticked rows ticked", "xx..", {1}, [](CSelectUrlDlg& d) { d.OnMarkHighlight(); }, "xx.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file lists 4, 3, 2, 1, so after the reversal the rows read 1 to 4 from the top, and the
    // tick strings index them in that order.
    auto dlg = Open(HANDOFF_LINKS, Lines({"http://h/4", "http://h/3", "http://h/2", "http://h/1"}));
    Tick(*dlg, c.ticked);
    for (int row : c.highlighted) dlg->List()->topLevelItem(row)->setSelected(true);
    c.act(*dlg);
    EXPECT_EQ(Ticks(*dlg), c.expected);
  }

  // The header click sorts ascending, letter case ignored, however often; ticks and highlights go with their rows.
  auto dlg = Open(HANDOFF_LINKS, Lines({"http://h/b", "http://H/c", "HTTP://h/A", "http://h/a", "http://h/B"}));
  // The reverse of the file order, with the original letter case kept.
  ASSERT_EQ(dlg->RowTexts(), (std::vector<std::string>{"http://h/B", "http://h/a", "HTTP://h/A", "http://H/c", "http://h/b"}));
  Tick(*dlg, "x..x.");
  dlg->List()->topLevelItem(2)->setSelected(true);
  dlg->show();
  // Two clicks: the second must give the same ascending order, so the header does not toggle to
  // descending.
  for (int click = 0; click < 2; ++click) {
    SCOPED_TRACE(click);
    QApplication::processEvents();
    dlg->List()->header()->sectionClicked(0);
    EXPECT_EQ(dlg->RowTexts(),
              (std::vector<std::string>{"http://h/a", "HTTP://h/A", "http://h/B", "http://h/b", "http://H/c"}));
    EXPECT_EQ(Ticks(*dlg), "..x.x");
    EXPECT_TRUE(dlg->List()->topLevelItem(1)->isSelected());
    EXPECT_EQ(dlg->List()->selectedItems().size(), 1);
  }
}

TEST_F(SelectUrlDlgTest, OkTurnsTickedRowsIntoWork) {
  const std::string longPicture = "http://h/" + std::string(2034, 'p') + ".jpg";  // 2047: fits
  const std::string tooLong = longPicture + "x";                                      // 2048: refused
  // 9 + 2033 + 5 for ".html" also gives 2047.
  const std::string longPage = "http://h/" + std::string(2033, 'q') + ".html";  // 2047: fits
  const std::string tooLongPage = longPage + "x";
  const std::string latin1 = "http://h/caf\xE9.jpg";
  struct Case {
    const char* what;
    int kind;
    std::vector<std::string> lines;  // in file order
    std::string ticks;               // rows from the top, "-": refused, never ticked
    std::vector<std::string> pictures;
    std::vector<std::string> pages;
    int modernPictures = 1;
  };
  // Pictures and pages are expected in row order from the top, which is the reverse of the file
  // order. In the first case a.JPG counts as a picture while b.Jpg and c.png go to the page queue.
  const Case cases[] = {
      {"link list, original formats: extension test by substring, case-sensitive",
       HANDOFF_LINKS,
       {"http://h/a.JPG", "http://h/b.Jpg", "http://h/c.png", "http://h/show.jpg.html", "http://h/d.gif"},
       "xxxxx",
       {"http://h/d.gif", "http://h/show.jpg.html", "http://h/a.JPG"},
       {"http://h/c.png", "http://h/b.Jpg"},
       0},
      {"link list, today's formats: any letter case, at a name's end",
       HANDOFF_LINKS,
       {"http://h/a.JPG", "http://h/b.Jpg", "http://h/c.png", "http://h/d.WebP?w=1", "http://h/e.avif",
        "http://h/f.svg", "http://h/g.icon", "http://png.example/"},
       "xxxxxxxx",
       {"http://h/f.svg", "http://h/e.avif", "http://h/d.WebP?w=1", "http://h/c.png", "http://h/b.Jpg",
        "http://h/a.JPG"},
       {"http://png.example/", "http://h/g.icon"}},
      {"link list: only ticked rows",
       HANDOFF_LINKS,
       {"http://h/a.jpg", "http://h/p.html", "http://h/b.bmp", "http://h/q.html"},
       "x..x",
       {"http://h/a.jpg"},
       {"http://h/q.html"}},
      {"link list: a long page goes to the queue, a too long page or picture is refused",
       HANDOFF_LINKS,
       {longPage, tooLongPage, tooLong, longPicture},
       "x--x",
       {longPicture},
       {longPage}},
      {"picture list: every row is a picture",
       HANDOFF_PICTURES,
       {"http://h/a.png", "http://h/page.html", "", latin1},
       "xxxx",
       {latin1, "", "http://h/page.html", "http://h/a.png"},
       {}},
      {"picture list: a row too long is refused, never cut",
       HANDOFF_PICTURES,
       {"http://h/a.png", tooLong},
       "-x",
       {"http://h/a.png"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_PageQueue.clear();
    // The recorder keeps every message across cases, so this case's queue messages are counted as
    // the growth over this size.
    const size_t queuedBefore = frame.Of(WM_PAGE_QUEUE).size();
    g_bModernPictures = c.modernPictures;
    auto dlg = Open(c.kind, Lines(c.lines));
    dlg->show();
    // Select All ticks every row it can; the refused ones stay unticked.
    dlg->OnSelectAll();
    for (int i = 0; i < static_cast<int>(c.ticks.size()); ++i) {
      const char want = c.ticks[static_cast<size_t>(i)];
      EXPECT_EQ(dlg->IsRowCheckable(i), want != '-') << "row " << i;
      EXPECT_EQ(dlg->IsRowChecked(i), want != '-') << "row " << i;
      // Rows marked '.' are unticked after Select All; rows marked '-' were never ticked.
      if (want == '.') dlg->List()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    }
    // Two inversions give back the ticks as they were, so the output must still exclude the
    // refused rows.
    dlg->OnUnSelect();
    dlg->OnUnSelect();
    Button(*dlg, "IDOK")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(frame.TakeFoundCandidates(0), c.pictures) << "taken without the keyword filter";
    EXPECT_EQ(std::vector<std::string>(g_PageQueue.begin(), g_PageQueue.end()), c.pages);
    const auto queued = frame.Of(WM_PAGE_QUEUE);
    EXPECT_EQ(queued.size() - queuedBefore, c.pages.size());
    for (const RecordedMessage& m : queued) {
      // Every WM_PAGE_QUEUE is sent with both parameters zero; the pages themselves travel through
      // g_PageQueue.
      EXPECT_EQ(m.wParam, 0u);
      EXPECT_EQ(m.lParam, 0);
    }
  }
}

TEST_F(SelectUrlDlgTest, PicturesCarryThePageTheyWereGrabbedFrom) {
  // Two grabs in one file, as the browser bridge writes them: the pictures of
  // each take its page; a page row goes to the queue as before.
  const std::string gallery = "https://gallery.example/set.html", other = "http://other.example/";
  // All three writes use number 6, so they go to the same file "6.wdd". The third passes no page,
  // so its picture should carry an empty page.
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 6, {"http://h/1.png", "http://h/next.html"}, gallery));
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 6, {"http://h/2.jpg"}, other));
  ASSERT_TRUE(WriteHandoffFile(dir.path(), HANDOFF_LINKS, 6, {"http://h/3.gif"}));
  CSelectUrlDlg dlg(HANDOFF_LINKS, dir.File("6.wdd"), &frame);
  // The rows read last grab first, each grab's own lines also reversed.
  EXPECT_EQ(dlg.RowTexts(), (std::vector<std::string>{"http://h/3.gif", "http://h/2.jpg", "http://h/next.html", "http://h/1.png"}));
  dlg.show();
  // After the ascending sort the pictures reach the frame as 1, 2, 3; each keeps the page of its
  // own grab.
  dlg.List()->header()->sectionClicked(0);  // the pages go with their rows
  dlg.OnSelectAll();
  Button(dlg, "IDOK")->click();
  QApplication::processEvents();
  const std::vector<std::pair<std::string, std::string>> found = FoundPictures();
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"http://h/1.png", gallery}, {"http://h/2.jpg", other}, {"http://h/3.gif", ""}}));
  EXPECT_EQ(std::vector<std::string>(g_PageQueue.begin(), g_PageQueue.end()), std::vector<std::string>{"http://h/next.html"});
}

// The whole browser road past the browser: the extension's request to the
// real bridge, which writes the list and the page beside it (no Corvidane is
// running or beside it, so the list waits), then the dialog on that list.
TEST_F(SelectUrlDlgTest, ABrowserGrabsPicturesReachTheDialogWithTheirPage) {
  // HOME and XDG_RUNTIME_DIR both point at this directory, so whatever the bridge writes under
  // either stays inside the test.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString bridge = QString::fromStdString(dir.File("corvbar"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVBAR_PATH), bridge));
  const std::string page = "http://gallery.example/d/set.htm?p=2";
  // The page carries a "#top" fragment, but the page expected with each picture has none.
  const std::string request = R"({"command":"grab","kind":"pictures","hostname":"gallery.example",)"
                              R"("pathname":"/d/set.htm","page":")" + page + R"(#top","html":)"
                              R"("<a href=\"big/1.png\"><img src=\"t/1.jpg\"></a><img src=\"2.Webp\">"})";
  // The request is framed as in browser native messaging: a four-byte length in host byte order,
  // then the JSON. The reply has the same prefix, which mid(4) skips.
  const uint32_t length = static_cast<uint32_t>(request.size());
  QProcess corvbar;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_RUNTIME_DIR", home.path());
  corvbar.setProcessEnvironment(env);
  corvbar.start(bridge, {"chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/"});
  ASSERT_TRUE(corvbar.waitForStarted());
  corvbar.write(reinterpret_cast<const char*>(&length), sizeof(length));
  corvbar.write(request.data(), static_cast<qint64>(request.size()));
  corvbar.closeWriteChannel();
  ASSERT_TRUE(corvbar.waitForFinished(60000));
  const QByteArray reply = corvbar.readAllStandardOutput();
  ASSERT_GT(reply.size(), 4);
  const std::string text = reply.mid(4).toStdString();
  // No program is running or installed beside the bridge, so it answers "cannotStart" and leaves
  // the list in place.
  ASSERT_NE(text.find("\"result\":\"cannotStart\""), std::string::npos) << text;
  const std::string key = "\"path\":\"";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  // Takes the text between the quotes that follow "path":" and stops at the next quote.
  const std::string list = text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());

  CSelectUrlDlg dlg(HANDOFF_PICTURES, list, &frame);
  // Both addresses are resolved against the page's folder /d/. The thumbnail t/1.jpg inside the
  // link is not among the rows.
  EXPECT_EQ(dlg.RowTexts(), (std::vector<std::string>{"http://gallery.example/d/2.Webp", "http://gallery.example/d/big/1.png"}));
  dlg.show();
  dlg.OnSelectAll();
  Button(dlg, "IDOK")->click();
  QApplication::processEvents();
  const std::vector<std::pair<std::string, std::string>> found = FoundPictures();
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"http://gallery.example/d/2.Webp", page},
                                                                      {"http://gallery.example/d/big/1.png", page}}));
  // Reading the list deletes it and the pages file written beside it.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(list)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(HandoffPagesPath(list))));
}

TEST_F(SelectUrlDlgTest, AListLongerThanTheLimitShowsItsFirstLinesAndSaysSo) {
  std::string bytes;
  // Lines are numbered from 0, so the kept lines are 0 to HANDOFF_LINES_MAX - 1. After the
  // reversal the top row holds the last kept line.
  for (size_t i = 0; i < HANDOFF_LINES_MAX + 3; ++i) bytes += "http://h/" + std::to_string(i) + ".jpg\r\n";
  auto dlg = Open(HANDOFF_PICTURES, bytes);
  ASSERT_EQ(static_cast<size_t>(dlg->List()->topLevelItemCount()), HANDOFF_LINES_MAX);
  EXPECT_EQ(dlg->RowTexts().front(), "http://h/" + std::to_string(HANDOFF_LINES_MAX - 1) + ".jpg");
  const QLabel* leftOut = dlg->findChild<QLabel*>(QStringLiteral("IDC_LEFT_OUT"));
  ASSERT_NE(leftOut, nullptr);
  // The text is compared literally, so it expects the count of 3 left out and a limit of 100000
  // shown.
  EXPECT_EQ(leftOut->text(), "The list held 3 more addresses than the 100000 shown; they were left out.");
  dlg->show();
  EXPECT_TRUE(leftOut->isVisible());

  // A list within the limit says nothing of the kind.
  auto small = Open(HANDOFF_PICTURES, "http://h/a.jpg\r\n");
  small->show();
  // The label exists on a short list as well; it only stays hidden.
  EXPECT_FALSE(small->findChild<QLabel*>(QStringLiteral("IDC_LEFT_OUT"))->isVisible());
}
