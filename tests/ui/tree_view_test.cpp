/*
 * Tests the main frame's tree pane against a temporary program folder whose Log subfolder holds
 * success (.sog) and error (.eog) logs built from raw record structs. The fixture writes two
 * success days, one error day and two files that are not logs, then builds and shows a CMainFrame.
 * Tests find nodes by slash-joined text paths and select them. They then check the shared
 * g_nCategory global, the URL list's columns and rows, which actions are enabled, and what
 * deleting a log does through the action, the Delete key or the command handler. Standalone tests
 * cover the tree's starting width and an empty Log folder.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>
#include <cstring>
#include <memory>

#include "app/frame/MainFrame.h"
#include "core/Category.h"
#include "files/DownloadLog.h"
#include "core/BoundedText.h"
#include "resources/ResourceIds.h"
#include "support/TempProgramDir.h"
#include "ui/MyTreeView.h"
#include "ui/PaneSplitter.h"
#include "ui/UrlListView.h"

namespace {

// Builds one success log record as raw bytes from a zero-initialised struct, so that records can
// be joined back to back into a log file's contents.
std::string SuccessRecord(const std::string& time, const std::string& url, const std::string& path) {
  SuccessLogRecord r{};
  CopyBounded(r.m_szTime, time);
  CopyBounded(r.m_szUrl, url);
  CopyBounded(r.m_szLocalPath, path);
  // The (pointer, length) constructor keeps all sizeof(r) bytes, embedded zeros included; building
  // from a C string would stop at the first zero.
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

// Only the result code and URL vary; the result codes 12, 16 and 17 written below show up as the
// three statuses checked in SelectionSwitchesTheJobList.
std::string ErrorRecord(int result, const std::string& url) {
  ErrorLogRecord r{};
  r.m_nResult = result;
  CopyBounded(r.m_szTime, "10:00:00");
  CopyBounded(r.m_szUrl, url);
  CopyBounded(r.m_szLocalPath, "/out/x.jpg");
  return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

// The names of the Log folder ending in ext, in the order the folder lists them.
QStringList ListedNames(const std::string& dir, const char* ext) {
  QStringList names;
  DIR* d = opendir(dir.c_str());
  // An unreadable folder yields an empty list rather than failing here.
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    // n >= s guards the n - s offset; "2004-5-15.sog.bak" ends in ".bak" and "notes.txt" in
    // ".txt", so neither is listed for ".sog".
    const size_t n = std::strlen(e->d_name), s = std::strlen(ext);
    if (n >= s && std::strcmp(e->d_name + n - s, ext) == 0) names << QString::fromUtf8(e->d_name);
  }
  closedir(d);
  return names;
}

QStringList ChildTexts(const QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The category is a global shared by every test, so it is reset before the frame exists;
    // RootCategoriesAndLogDays expects construction to leave it untouched.
    g_nCategory = CAT_DOWNLOAD;
    // Day 12 holds two records, so it gives 2 rows; day 13 gives 3 error rows and day 14 gives 1.
    // The two non-log files check that only real log names become days.
    dir.Write("Log/2004-5-12.sog", SuccessRecord("09:00:00", "http://h/1.jpg", "/out/1.jpg") +
                                       SuccessRecord("09:00:01", "http://h/2.jpg", "/out/2.jpg"));
    dir.Write("Log/2004-5-13.eog", ErrorRecord(12, "http://h/a.jpg") + ErrorRecord(16, "http://h/b.jpg") +
                                       ErrorRecord(17, "http://h/c.jpg"));
    dir.Write("Log/2004-5-14.sog", SuccessRecord("11:00:00", "http://h/3.jpg", "/out/3.jpg"));
    dir.Write("Log/notes.txt", "not a log");
    dir.Write("Log/2004-5-15.sog.bak", "not a log either");
    // The logs are written before the frame is built; ReselectingRereadsOnlyADay shows that a file
    // written later gets no node.
    frame = std::make_unique<CMainFrame>(dir.path());
    frame->show();
    tree = frame->TreeView();
    list = frame->ListView();
  }
  void TearDown() override { frame.reset(); }

  // A node by its texts below the root: "" is the root, "Error" a category, "Error/2004-5-13.eog" a day.
  QTreeWidgetItem* Node(const QString& path) const {
    QTreeWidgetItem* item = tree->Root();
    if (path.isEmpty()) return item;
    // A part with no matching child leaves next null, and the item guard then skips every later
    // part, so a missing step returns nullptr. If two children share a text, the last one wins.
    for (const QString& part : path.split('/')) {
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; item && i < item->childCount(); ++i)
        if (item->child(i)->text(0) == part) next = item->child(i);
      item = next;
    }
    return item;
  }
  void Select(const QString& path) {
    QTreeWidgetItem* item = Node(path);
    // A failing ASSERT only returns from this helper, so the calling test carries on, with the
    // path in the message.
    ASSERT_NE(item, nullptr) << path.toStdString();
    tree->setCurrentItem(item);
  }
  void PressDelete() {
    // sendEvent delivers the key synchronously, so its effects can be checked as soon as this
    // returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
  }

  // Declared before frame, so the folder is destroyed after the frame that reads it.
  TempProgramDir dir;
  std::unique_ptr<CMainFrame> frame;
  CMyTreeView* tree = nullptr;
  CUrlListView* list = nullptr;
};

}  // namespace

TEST_F(TreeViewTest, RootCategoriesAndLogDays) {
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->Root();
  EXPECT_EQ(root->text(0), "Corvidane");
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(ChildTexts(root), (QStringList{"Download", "Downloaded", "Error", "Links"}));

  struct Expect {
    QString path;
    int image;
  };
  const Expect nodes[] = {{"", CMyTreeView::IMAGE_APP},
                          {"Download", CMyTreeView::IMAGE_DOWNLOAD},
                          {"Downloaded", CMyTreeView::IMAGE_DOWNLOADED},
                          {"Error", CMyTreeView::IMAGE_ERROR},
                          {"Links", CMyTreeView::IMAGE_LINKS},
                          {"Downloaded/2004-5-12.sog", CMyTreeView::IMAGE_DAY},
                          {"Downloaded/2004-5-14.sog", CMyTreeView::IMAGE_DAY},
                          {"Error/2004-5-13.eog", CMyTreeView::IMAGE_DAY}};
  for (const Expect& e : nodes) {
    const QTreeWidgetItem* item = Node(e.path);
    ASSERT_NE(item, nullptr) << e.path.toStdString();
    EXPECT_EQ(CMyTreeView::ItemImage(item), e.image) << e.path.toStdString();
    // Comparing cache keys requires the very icon the tree hands out for that image id, not merely
    // an equal-looking picture.
    EXPECT_EQ(item->icon(0).cacheKey(), tree->Image(e.image).cacheKey()) << e.path.toStdString();
    EXPECT_FALSE(item->icon(0).pixmap(16, 16).isNull()) << e.path.toStdString();
    // The root is left out because it is expected expanded.
    if (!e.path.isEmpty()) {
      EXPECT_FALSE(item->isExpanded()) << e.path.toStdString();
    }
  }
  // Days come in the folder's own order; other files are no days.
  EXPECT_EQ(ChildTexts(Node("Downloaded")), ListedNames(dir.File("Log"), ".sog"));
  EXPECT_EQ(ChildTexts(Node("Error")), QStringList{"2004-5-13.eog"});
  EXPECT_EQ(Node("Download")->childCount(), 0);
  EXPECT_EQ(Node("Links")->childCount(), 0);
  EXPECT_TRUE(tree->selectedItems().isEmpty());
  EXPECT_EQ(g_nCategory, CAT_DOWNLOAD);
}

// The tree starts as wide as its widest name, days included, so that opening
// a category shows its days whole, also when they are more than the pane
// shows at once; a larger font asks for more room and the bar still moves.
TEST(TreeViewWidthTest, StartsWideEnoughForEveryName) {
  for (int days : {3, 60}) {
    TempProgramDir dir;
    for (int d = 1; d <= days; ++d)
      dir.Write("Log/2026-" + std::to_string(10 + d / 31) + "-" + std::to_string(1 + d % 31) + ".sog",
                SuccessRecord("09:00:00", "http://h/1.jpg", "/out/1.jpg"));
    dir.Write("Log/2026-12-13.eog", ErrorRecord(12, "http://h/1.jpg"));
    CMainFrame frame(dir.path());
    frame.show();
    // Lets pending layout run before any widths are read.
    QApplication::processEvents();
    CMyTreeView* tree = frame.TreeView();
    EXPECT_GE(tree->InitialWidth(), CMyTreeView::kMinimumWidth);
    EXPECT_EQ(tree->width(), tree->InitialWidth());

    tree->expandAll();
    QApplication::processEvents();
    EXPECT_EQ(tree->verticalScrollBar()->isVisible(), days > 3);
    const QFontMetrics metrics(tree->font());
    int names = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++names) {
      const QRect place = tree->visualItemRect(*it);
      // Where the name starts, after the branch lines and the picture, plus the name itself.
      const int right = place.left() + tree->iconSize().width() + metrics.horizontalAdvance((*it)->text(0));
      EXPECT_LT(right, tree->viewport()->width()) << days << " days: " << (*it)->text(0).toStdString();
    }
    // The root, four categories and one error day make 6, plus one node per success day.
    EXPECT_EQ(names, 6 + days);
    EXPECT_LE(tree->header()->sectionSize(0), tree->viewport()->width());
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0);

    QFont big = tree->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    tree->setFont(big);
    // A font twice as large raises the width the tree asks for, but setting the font does not
    // resize the widget.
    EXPECT_GT(tree->InitialWidth(), tree->width());
    CPaneSplitter* splitter = frame.Splitter();
    // Gives the tree 60 pixels and the rest to the other pane; a width under 100 shows the tree
    // can still shrink below its starting width.
    splitter->setSizes({60, splitter->width() - 60 - splitter->handleWidth()});
    EXPECT_LT(tree->width(), 100);
  }
}

// The folder holds no logs, and the frame is never shown.
TEST(TreeViewEmptyLogTest, NoDayNodes) {
  TempProgramDir dir;
  CMainFrame frame(dir.path());
  const QTreeWidgetItem* root = frame.TreeView()->Root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->childCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(root->child(i)->childCount(), 0) << i;
}

TEST_F(TreeViewTest, SelectionSwitchesTheJobList) {
  struct Step {
    QString node;
    int category;        // g_nCategory afterwards
    const char* column;  // the first column's title afterwards
    int rows;
    bool startEnabled;   // "Start Download" afterwards
  };
  // Steps run in order and each one depends on the last. The root, the Error category and
  // Downloaded (with no log for today) leave the previous list in place, which is why their
  // expected values repeat the row before them.
  const Step steps[] = {
      // Shown already at start: nothing changes.
      {"Download", CAT_DOWNLOAD, "File Name", 0, false},
      {"Downloaded/2004-5-12.sog", CAT_DOWNLOADED_DAY, "Complete Time", 2, false},
      // The root names nothing; today's error log does not exist yet, so nothing changes either.
      {"", CAT_DOWNLOADED_DAY, "Complete Time", 2, false},
      {"Error", CAT_DOWNLOADED_DAY, "Complete Time", 2, false},
      {"Error/2004-5-13.eog", CAT_ERROR_DAY, "Status", 3, true},
      {"Links", CAT_LINKS, "Seek pictures in these links now", 0, false},
      {"Downloaded", CAT_LINKS, "Seek pictures in these links now", 0, false},
      {"Downloaded/2004-5-14.sog", CAT_DOWNLOADED_DAY, "Complete Time", 1, false},
      {"Download", CAT_DOWNLOAD, "File Name", 0, false},
  };
  for (const Step& s : steps) {
    Select(s.node);
    const std::string at = "after selecting '" + s.node.toStdString() + "'";
    EXPECT_EQ(g_nCategory, s.category) << at;
    EXPECT_EQ(list->GetColumnTitle(0), s.column) << at;
    EXPECT_EQ(list->GetItemCount(), s.rows) << at;
    EXPECT_EQ(frame->Action(ID_START_DOWNLOAD)->isEnabled(), s.startEnabled) << at;
    // Pause is expected enabled exactly while the download category is shown.
    EXPECT_EQ(frame->Action(ID_PAUSE_DOWNLOAD)->isEnabled(), s.category == CAT_DOWNLOAD) << at;
  }

  // The error day's rows: newest first, with the status of each result.
  Select("Error/2004-5-13.eog");
  ASSERT_EQ(list->GetItemCount(), 3);
  // The three records share one time, and the last one written (result 17) comes first, followed
  // by 16 and then 12. Row 2 column 3 is therefore the URL of the first record.
  EXPECT_EQ(list->GetItemText(0, 0), "To be Continued");
  EXPECT_EQ(list->GetItemImage(0), ROW_IMAGE_CONTINUE);
  EXPECT_EQ(list->GetItemText(1, 0), "Improper File in Size");
  EXPECT_EQ(list->GetItemImage(1), ROW_IMAGE_SIZE);
  EXPECT_EQ(list->GetItemText(2, 0), "Network Error");
  EXPECT_EQ(list->GetItemImage(2), ROW_IMAGE_NETWORK);
  EXPECT_EQ(list->GetItemText(2, 3), "http://h/a.jpg");
}

TEST_F(TreeViewTest, ReselectingRereadsOnlyADay) {
  // Written during the run: "Downloaded" shows it, the tree gets no node for it.
  const std::string today = "Log/" + LogFileName(LocalNow(), ".sog");
  dir.Write(today, SuccessRecord("08:00:00", "http://h/t.jpg", "/out/t.jpg"));
  Select("Downloaded");
  EXPECT_EQ(g_nCategory, CAT_DOWNLOADED_TODAY);
  EXPECT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(Node("Downloaded")->childCount(), 2);

  // Today's view is not read again...
  Select("");
  dir.Write(today, dir.Read(today) + SuccessRecord("08:00:01", "http://h/u.jpg", "/out/u.jpg"));
  Select("Downloaded");
  EXPECT_EQ(list->GetItemCount(), 1);

  // ...but a day is, every time it is chosen.
  Select("Downloaded/2004-5-14.sog");
  EXPECT_EQ(list->GetItemCount(), 1);
  Select("");
  // The added record has the latest time, so it is expected as row 0, with its URL in column 2.
  dir.Write("Log/2004-5-14.sog", dir.Read("Log/2004-5-14.sog") + SuccessRecord("11:00:01", "http://h/4.jpg", "/o/4"));
  Select("Downloaded/2004-5-14.sog");
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(0, 2), "http://h/4.jpg");
}

TEST_F(TreeViewTest, DeleteLogIsOfferedOnDaysOnly) {
  const QString paths[] = {"", "Download", "Downloaded", "Error", "Links", "Downloaded/2004-5-12.sog",
                           "Error/2004-5-13.eog"};
  for (const QString& path : paths) {
    Select(path);
    // Expected enabled exactly for the paths that contain '/', which are the day nodes.
    EXPECT_EQ(frame->Action(ID_DELETE_LOG)->isEnabled(), path.contains('/')) << path.toStdString();
  }
}

TEST_F(TreeViewTest, DeleteLogRemovesFileNodeAndRows) {
  Select("Downloaded/2004-5-12.sog");
  ASSERT_EQ(list->GetItemCount(), 2);
  frame->Action(ID_DELETE_LOG)->trigger();

  EXPECT_FALSE(FileExists(dir.File("Log/2004-5-12.sog")));
  EXPECT_EQ(Node("Downloaded/2004-5-12.sog"), nullptr);
  EXPECT_EQ(ChildTexts(Node("Downloaded")), QStringList{"2004-5-14.sog"});
  EXPECT_EQ(list->GetItemCount(), 0);
  // The list keeps its columns and its category; nothing else gets chosen.
  EXPECT_EQ(list->GetColumnTitle(0), "Complete Time");
  EXPECT_EQ(list->GetColumnCount(), 3);
  // The emptied list keeps the day category, and the selection is cleared, which is why Delete Log
  // is then disabled.
  EXPECT_EQ(g_nCategory, CAT_DOWNLOADED_DAY);
  EXPECT_TRUE(tree->selectedItems().isEmpty());
  EXPECT_FALSE(frame->Action(ID_DELETE_LOG)->isEnabled());
  EXPECT_TRUE(FileExists(dir.File("Log/2004-5-14.sog")));
}

TEST_F(TreeViewTest, DeleteKeyAsksForDeleteLog) {
  // On a category there is no file of that name: nothing changes.
  Select("Error/2004-5-13.eog");
  Select("Error");
  PressDelete();
  EXPECT_EQ(Node("Error")->childCount(), 1);
  EXPECT_TRUE(FileExists(dir.File("Log/2004-5-13.eog")));
  EXPECT_EQ(list->GetItemCount(), 3);
  // Not even a file that happens to bear a category's name goes, nor its node.
  dir.Write("Log/Error", "");
  PressDelete();
  EXPECT_TRUE(FileExists(dir.File("Log/Error")));
  EXPECT_NE(Node("Error"), nullptr);

  Select("Error/2004-5-13.eog");
  PressDelete();
  EXPECT_FALSE(FileExists(dir.File("Log/2004-5-13.eog")));
  EXPECT_EQ(Node("Error")->childCount(), 0);
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(g_nCategory, CAT_ERROR_DAY);
}

TEST_F(TreeViewTest, DeleteLogOfAVanishedFileChangesNothing) {
  Select("Downloaded/2004-5-14.sog");
  ASSERT_EQ(list->GetItemCount(), 1);
  // The log is removed behind the frame's back; std::remove returns 0 on success.
  ASSERT_EQ(std::remove(dir.File("Log/2004-5-14.sog").c_str()), 0);
  // Calls the frame's command handler directly instead of triggering the action.
  frame->OnCommand(ID_DELETE_LOG);
  EXPECT_NE(Node("Downloaded/2004-5-14.sog"), nullptr);
  EXPECT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(tree->SelectedItem(), Node("Downloaded/2004-5-14.sog"));
}
