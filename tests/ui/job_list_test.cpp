// The job list view on real widgets: column-header sorting, its context menu
// and commands through the real clipboard and recorded desktop-open calls,
// the Delete key, the double click, the preview hand-off and the cells' bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/Category.h"
#include "engine/JobColumns.h"
#include "resources/ResourceIds.h"
#include "ui/JobListMenu.h"
#include "ui/SortHeaderCtrl.h"
#include "ui/UrlListView.h"

namespace {

// Stands in for the desktop: every URL the program asks it to open, in order.
class DesktopRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers this object as the handler for five schemes, so any QDesktopServices::openUrl call
  // with one of them reaches Open instead of starting a program; ftp and javascript are caught
  // too, so the tests can show that nothing was asked to open them.
  DesktopRecorder() {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
  }
  // Drops the handlers again, so openUrl after this object is gone no longer tries to call it.
  ~DesktopRecorder() override {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  // Kept as toEncoded bytes, so percent escapes such as %E9 and %20 are compared exactly as the
  // view built them.
  std::vector<QByteArray> opened;  // fully encoded

 public slots:
  // setUrlHandler names this slot by its string "Open", so renaming it means changing the
  // constructor too.
  void Open(const QUrl& url) { opened.push_back(url.toEncoded()); }
};

// id becomes the row's item data; texts[0] is the first column and each later text goes to the
// column of its index, so every Row needs at least one text.
struct Row {
  int64_t id;
  std::vector<std::string> texts;
};

class JobListTest : public ::testing::Test {
 protected:
  // The global category is set before the first view is built, and TearDown puts it back to the
  // same value so no test leaves another category behind.
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    MakeList();
  }
  // A fresh view: no sort state yet.
  void MakeList() {
    // Assigning the new view destroys the previous one, and with it the sort state a column click
    // left there.
    list = std::make_unique<CUrlListView>();
    list->resize(900, 300);
    list->show();
    // Commands and previews the view emits are collected in order, for the tests to compare
    // against expected ids and paths.
    QObject::connect(list.get(), &CUrlListView::commandRequested, [this](int id) { commands.push_back(id); });
    QObject::connect(list.get(), &CUrlListView::previewRequested,
                     [this](const std::string& path) { previews.push_back(path); });
  }
  // The view goes first, while the vectors its lambdas write to still exist.
  void TearDown() override {
    list.reset();
    g_nCategory = CAT_DOWNLOAD;
  }

  // Unlike MakeList, this keeps the same view, so a sort state set by earlier clicks survives a
  // category change.
  void Show(int category, const std::vector<Row>& rows) {
    ClearJobList(*list);
    InsertJobColumns(*list, category);
    // The global is set only after the category's columns are in.
    g_nCategory = category;
    for (const Row& r : rows) {
      // Appending at GetItemCount keeps the rows in the order given, which the sort tables take as
      // the order before any click.
      const int at = list->InsertItem(list->GetItemCount(), r.texts[0], ROW_IMAGE_DOWNLOAD);
      for (size_t c = 1; c < r.texts.size(); ++c) list->SetItemText(at, static_cast<int>(c), r.texts[c]);
      list->SetItemData(at, r.id);
    }
  }
  // The ids top to bottom; sorting is checked through them because the item data moves with its
  // row.
  std::vector<int64_t> Order() const {
    std::vector<int64_t> ids;
    for (int r = 0; r < list->GetItemCount(); ++r) ids.push_back(list->GetItemData(r));
    return ids;
  }
  // A left click on a column's title, as the mouse gives it.
  void ClickTitle(int col, bool ctrl) {
    QHeaderView* head = list->header();
    // sectionViewportPosition takes header scrolling into account, and the point is the middle of
    // the section.
    const QPoint at(head->sectionViewportPosition(col) + head->sectionSize(col) / 2, head->height() / 2);
    QTest::mouseClick(head->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, at);
  }
  // The arrow on each column: 1 up, -1 down, 0 none.
  std::vector<int> Arrows() const {
    std::vector<int> arrows;
    // The header's arrow state per column, as the 1 / -1 / 0 in each case's arrows list.
    for (int c = 0; c < list->GetColumnCount(); ++c) arrows.push_back(list->SortHeader()->SortArrow(c));
    return arrows;
  }

  std::unique_ptr<CUrlListView> list;
  std::vector<int> commands;
  std::vector<std::string> previews;
};

// File Name, Percent, URL of five download rows.
const std::vector<Row> kRows = {
    {1, {"b.jpg", "5", "http://h/2"}},   {2, {"A.jpg", "100", "http://h/1"}}, {3, {"a.jpg", "20", "http://h/3"}},
    {4, {"B.jpg", "20", "http://h/1"}},  {5, {"c.jpg", "5", "http://h/3"}},
};

struct Click {
  int col;
  bool ctrl;
};

struct SortCase {
  const char* name;
  std::vector<Click> clicks;
  std::vector<int64_t> order;  // after the last click
  std::vector<int> arrows;     // File Name, Percent, URL, Size, Width, Height
};

}  // namespace

TEST_F(JobListTest, HeaderClicksSortAsTheStablePassesSay) {
  // Each order can be traced from kRows, e.g. "Ctrl adds URL": the first click gives names
  // descending, case folded {5,1,4,2,3}; URL then breaks ties descending, so b(h/2) stays before
  // B(h/1) and a(h/3) moves before A(h/1), giving {5,1,4,3,2}.
  const std::vector<SortCase> cases = {
      {"first click: Z to A, case folded, equal names keep their order", {{0, false}}, {5, 1, 4, 2, 3},
       {-1, 0, 0, 0, 0, 0}},
      {"second click: A to Z from the order in hand", {{0, false}, {0, false}}, {2, 3, 1, 4, 5}, {1, 0, 0, 0, 0, 0}},
      {"another column without Ctrl takes the arrow away; numbers compare as text",
       {{0, false}, {0, false}, {1, false}}, {1, 5, 3, 4, 2}, {0, -1, 0, 0, 0, 0}},
      {"Ctrl adds URL as the lesser key", {{0, false}, {2, true}}, {5, 1, 4, 3, 2}, {-1, 0, -1, 0, 0, 0}},
      {"Ctrl on File Name again moves it last and flips it", {{0, false}, {2, true}, {0, true}}, {3, 5, 1, 2, 4},
       {1, 0, -1, 0, 0, 0}},
      {"Ctrl on an unsorted list is a plain first sort", {{2, true}}, {3, 5, 1, 2, 4}, {0, 0, -1, 0, 0, 0}},
      {"a plain click ends a sort by several columns", {{0, false}, {2, true}, {1, false}}, {5, 1, 4, 3, 2},
       {0, -1, 0, 0, 0, 0}},
      {"Percent 100, 20, 5: descending first", {{1, false}}, {1, 5, 3, 4, 2}, {0, -1, 0, 0, 0, 0}},
      {"Percent ascending: 100 before 20 before 5", {{1, false}, {1, false}}, {2, 3, 4, 1, 5}, {0, 1, 0, 0, 0, 0}},
  };
  // MakeList per case so no sort state carries over from the case before.
  for (const SortCase& c : cases) {
    MakeList();
    Show(CAT_DOWNLOAD, kRows);
    // Percent compares as text, so "5" > "20" > "100": from {2,3,1,4,5}, a descending stable pass
    // keeps 1 before 5 and 3 before 4, giving {1,5,3,4,2}.
    for (const Click& click : c.clicks) ClickTitle(click.col, click.ctrl);
    EXPECT_EQ(Order(), c.order) << c.name;
    EXPECT_EQ(Arrows(), c.arrows) << c.name;
    // Item data went with the rows; the row of an id is found where it now is.
    for (int r = 0; r < list->GetItemCount(); ++r) EXPECT_EQ(list->FindItemByData(list->GetItemData(r)), r) << c.name;
  }
}

TEST_F(JobListTest, ArrowsAreNineByNinePicturesBeforeTheTitle) {
  Show(CAT_DOWNLOAD, kRows);
  ClickTitle(0, false);
  // With URL added by Ctrl, File Name is in a sort by two columns and shows its down arrow.
  ClickTitle(2, true);
  QAbstractItemModel* model = list->model();
  const QPixmap down = model->headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QPixmap>();
  // Ctrl on File Name again flips it to ascending, so the second picture read is the up arrow.
  ClickTitle(0, true);
  const QPixmap up = model->headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QPixmap>();
  // Both pictures must be exactly 9 by 9 and have more than ten pixels with any alpha.
  for (const QPixmap& arrow : {up, down}) {
    ASSERT_EQ(arrow.size(), QSize(9, 9));
    const QImage image = arrow.toImage();
    int inked = 0;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 10);
  }
  // Up is wide at the bottom, down at the top.
  auto rowInk = [](const QPixmap& p, int y) {
    int n = 0;
    for (int x = 0; x < 9; ++x) n += qAlpha(p.toImage().pixel(x, y)) > 0;
    return n;
  };
  // Rows 7 and 2 of the up arrow, and rows 1 and 6 of the down arrow, tell which end is wide.
  EXPECT_GT(rowInk(up, 7), rowInk(up, 2));
  EXPECT_GT(rowInk(down, 1), rowInk(down, 6));
  // The arrow lives in DecorationRole; the title text stays unchanged in DisplayRole.
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "File Name");
}

// The columns were laid out for an 8-point MS Sans Serif: at the list's own
// font, larger or smaller, each title shows whole with its sort arrow, and so
// does every text the design's widths were made for: the status texts, the
// time, paths and addresses of the lengths those widths hold.
TEST_F(JobListTest, ColumnsFitTheirTextsAtTheListsFont) {
  struct CategoryRows {
    int category;
    std::vector<std::string> texts;
  };
  // 39 characters, and the URL below 81, the lengths the columns' widths are meant to hold.
  const std::string path39 = "/home/user/Pictures/Corvidane/a_123.jpg";
  const std::string url81 = "http://images.example.org/gallery/2026/winter/holidays/snow-on-the-roof_large.jpg";
  const CategoryRows cases[] = {
      {CAT_DOWNLOAD, {"/home/user/Pictures/cat_123.jpg", "100", "http://example.org/img/cat.jpg", "123456", "65535",
                      "65535"}},
      {CAT_DOWNLOADED_DAY, {"23:59:59", path39, url81}},
      {CAT_ERROR_DAY, {"To be Continued", "23:59:59", path39, url81, "Connection timed out"}},
      {CAT_ERROR_DAY, {"Network Error", "23:59:59", path39, url81, "403 Forbidden"}},
      {CAT_ERROR_DAY, {"Improper File in Size", "23:59:59", path39, url81, "larger than the 5000 KB limit"}},
      {CAT_LINKS, {"http://www.example.org/galleries/2026/december/the-harbour-at-night/"
                   "photographs-of-the-old-town.html", "Page Error: 404 Not Found"}},
  };
  const QFont base = list->font();
  // The base size, a smaller and a larger one; widths must follow the font rather than stay at
  // fixed pixels.
  for (double scale : {1.0, 0.8, 1.6}) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    list->setFont(font);
    // The header gets the font as well, so title measurements use the same metrics as the cells.
    list->header()->setFont(font);
    const QFontMetrics metrics(font);
    for (const CategoryRows& c : cases) {
      Show(c.category, {{1, c.texts}});
      // Each category brings its own column count: six for Download, three for Downloaded, five
      // for Error, two for Links.
      ASSERT_EQ(list->GetColumnCount(), static_cast<int>(c.texts.size()));
      for (int col = 0; col < list->GetColumnCount(); ++col) {
        const std::string where = "scale " + std::to_string(scale) + " \"" + c.texts[0] + "\" column " +
                                  std::to_string(col);
        const QString text = QString::fromStdString(c.texts[static_cast<size_t>(col)]);
        // Only column 0 shows the row picture, so only its width must also hold the icon.
        const int picture = col == 0 ? list->iconSize().width() : 0;
        EXPECT_GT(list->columnWidth(col), metrics.horizontalAdvance(text) + picture) << where;
        EXPECT_GE(list->columnWidth(col), static_cast<const QAbstractItemView&>(*list).sizeHintForColumn(col))
            << where;
        // An arrow is put on the column before its title is measured, so the width must hold the
        // title plus the 9-pixel picture and the header's own size hint.
        list->SortHeader()->SetSortArrow(col, false);
        const QString title = QString::fromStdString(list->GetColumnTitle(col));
        EXPECT_GT(list->columnWidth(col), metrics.horizontalAdvance(title) + 9) << where;
        EXPECT_GE(list->columnWidth(col), list->header()->sectionSizeHint(col)) << where;
      }
    }
  }
}

// The sort state belongs to column positions: a category switch keeps it and
// brings titles without arrows; the next click on a position goes on with
// that position's direction.
TEST_F(JobListTest, SortStateOutlivesACategorySwitch) {
  Show(CAT_DOWNLOAD, kRows);
  // Arrows come from the sort state, and the switch clears them while SortColumns still holds
  // position 1.
  ClickTitle(1, false);  // Percent: descending, so next ascending
  Show(CAT_ERROR_TODAY, {{7, {"Network Error", "10:00:02", "/p/b", "http://h/b"}},
                         {8, {"To be Continued", "10:00:01", "/p/a", "http://h/a"}},
                         {9, {"Network Error", "10:00:03", "/p/c", "http://h/c"}}});
  // Five arrows because the Error view has five columns.
  EXPECT_EQ(Arrows(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(list->SortColumns(), std::vector<int>{1});
  // The second click on position 1 continues from descending to ascending: Complete Time 10:00:01,
  // 10:00:02, 10:00:03 gives ids 8, 7, 9.
  ClickTitle(1, false);
  EXPECT_EQ(Order(), (std::vector<int64_t>{8, 7, 9})) << "Complete Time ascending";
  EXPECT_EQ(Arrows(), (std::vector<int>{0, 1, 0, 0, 0}));
  // Ctrl on Status: Complete Time, found still in the sort, keeps its direction and stays first.
  ClickTitle(0, true);
  // The times are all different, so adding Status as a lesser key cannot change the order.
  EXPECT_EQ(Order(), (std::vector<int64_t>{8, 7, 9}));
  EXPECT_EQ(list->SortColumns(), (std::vector<int>{1, 0}));
  EXPECT_EQ(Arrows(), (std::vector<int>{-1, 1, 0, 0, 0}));
}

TEST_F(JobListTest, SortKeepsSelectionAndFocusWithTheirRowsAndPreviewsNothing) {
  Show(CAT_DOWNLOADED_TODAY, {{1, {"10:00:01", "/p/b.jpg", "http://h/b"}},
                              {2, {"10:00:03", "/p/c.jpg", "http://h/c"}},
                              {3, {"10:00:02", "/p/a.jpg", "http://h/a"}}});
  list->SelectItem(0);
  list->SelectItem(2);
  // Selecting in a Downloaded view already emitted previews; they are cleared so only what the
  // sort emits is seen.
  previews.clear();
  // Descending Local File: /p/c (id 2), /p/b (id 1), /p/a (id 3), so the selected ids 1 and 3 move
  // to rows 1 and 2.
  ClickTitle(1, false);  // Local File descending
  EXPECT_EQ(Order(), (std::vector<int64_t>{2, 1, 3}));
  EXPECT_TRUE(list->topLevelItem(1)->isSelected());
  EXPECT_TRUE(list->topLevelItem(2)->isSelected());
  EXPECT_FALSE(list->topLevelItem(0)->isSelected());
  EXPECT_EQ(list->currentIndex().row(), 2) << "the focus stays on row 3's item";
  EXPECT_TRUE(previews.empty()) << "rows that only move are not newly selected";
  // Rows added later are not sorted in.
  list->InsertItem(list->GetItemCount(), "10:00:00", ROW_IMAGE_DONE);
  EXPECT_EQ(list->GetItemText(3, 0), "10:00:00");
}

TEST_F(JobListTest, MenuHasItsNineItemsEnabledByCategoryAndSelection) {
  // The menu as stored, before a right click enables anything in it.
  std::unique_ptr<QMenu> stored = LoadJobListMenu(list.get());
  EXPECT_EQ(stored->title(), "Corvidane");
  const std::vector<std::pair<const char*, int>> expected = {
      {"Copy Filename", ID_COPY_FILENAME}, {"Copy URL", ID_COPY_URL},         {nullptr, 0},
      {"Open URL", ID_OPEN_URL},          {"Open Picture", ID_OPEN_PICTURE}, {"Open Folder", ID_EXPLORE_FOLDER},
      {nullptr, 0},                       {"Strat Download", ID_STRAT_DOWNLOAD},
      {"Pause Download", ID_ITEM_PAUSE_DOWNLOAD}, {nullptr, 0}, {"Delete Item", ID_DELETE_ITEM}};
  const QList<QAction*> actions = stored->actions();
  // Eleven entries: eight items and three separators, in this exact order.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QAction* a = actions[static_cast<qsizetype>(i)];
    if (!expected[i].first) {
      EXPECT_TRUE(a->isSeparator()) << i;
      continue;
    }
    EXPECT_EQ(a->text().toStdString(), expected[i].first);
    EXPECT_EQ(a->data().toInt(), expected[i].second);
    // Every item starts disabled; enabling is decided when the menu pops up.
    EXPECT_FALSE(a->isEnabled()) << "stored disabled: " << expected[i].first;
  }

  struct Enabling {
    int category;
    bool selected;
    std::vector<int> enabled;
  };
  // With nothing selected no item is enabled in any category; Links offers only URL items and
  // Delete.
  const std::vector<Enabling> table = {
      {CAT_DOWNLOAD, true,
       {ID_COPY_FILENAME, ID_COPY_URL, ID_OPEN_URL, ID_OPEN_PICTURE, ID_EXPLORE_FOLDER, ID_ITEM_PAUSE_DOWNLOAD,
        ID_DELETE_ITEM}},
      {CAT_DOWNLOADED_TODAY, true,
       {ID_COPY_FILENAME, ID_COPY_URL, ID_OPEN_URL, ID_OPEN_PICTURE, ID_EXPLORE_FOLDER, ID_DELETE_ITEM}},
      {CAT_DOWNLOADED_DAY, true,
       {ID_COPY_FILENAME, ID_COPY_URL, ID_OPEN_URL, ID_OPEN_PICTURE, ID_EXPLORE_FOLDER, ID_DELETE_ITEM}},
      {CAT_ERROR_TODAY, true,
       {ID_COPY_FILENAME, ID_COPY_URL, ID_OPEN_URL, ID_EXPLORE_FOLDER, ID_STRAT_DOWNLOAD, ID_DELETE_ITEM}},
      {CAT_ERROR_DAY, true,
       {ID_COPY_FILENAME, ID_COPY_URL, ID_OPEN_URL, ID_EXPLORE_FOLDER, ID_STRAT_DOWNLOAD, ID_DELETE_ITEM}},
      {CAT_LINKS, true, {ID_COPY_URL, ID_OPEN_URL, ID_DELETE_ITEM}},
      {CAT_DOWNLOAD, false, {}},
      {CAT_DOWNLOADED_TODAY, false, {}},
      {CAT_ERROR_DAY, false, {}},
      {CAT_LINKS, false, {}},
  };
  for (const Enabling& e : table) {
    Show(e.category, {{1, {"a", "b", "c", "d"}}, {2, {"e", "f", "g", "h"}}});
    // Row 1 is both the selected row and the one right-clicked below.
    if (e.selected) list->SelectItem(1);
    // The real right click: the menu pops up at the point; what it offers is read and it is closed.
    std::vector<int> enabled;
    int shown = 0;
    // Queued before the event is sent, so it runs inside the popup's event loop, reads the offered
    // items and closes the menu, which lets sendEvent return; shown stays 0 if no popup was
    // active.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ++shown;
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled.push_back(a->data().toInt());
      menu->close();
    });
    const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
    // The position is in viewport coordinates, and the global one is mapped from it, as a real
    // right click carries both.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(enabled, e.enabled) << "category " << e.category << (e.selected ? " selected" : " nothing selected");
    // Reading the menu and closing it chooses nothing, so no command reaches the frame.
    EXPECT_TRUE(commands.empty());
  }
}

// 9 + 2034 + 4 = 2047 characters.
const std::string kLongUrl = "http://h/" + std::string(2034, 'l') + ".jpg";

TEST_F(JobListTest, CopyCommandsPutTheCellOnTheClipboardWithTheWaitCursor) {
  const std::string path = "/out/caf\xE9_1.jpg";  // a byte that is not UTF-8
  struct CopyCase {
    int category;
    std::vector<std::string> row;
    int command;
    std::string copied;  // "" : the clipboard keeps what it had
  };
  const std::vector<CopyCase> cases = {
      {CAT_DOWNLOAD, {path, "3", "http://h/caf\xE9.jpg", "0", "0", "0"}, ID_COPY_FILENAME, path},
      {CAT_DOWNLOAD, {path, "3", "http://h/caf\xE9.jpg", "0", "0", "0"}, ID_COPY_URL, "http://h/caf\xE9.jpg"},
      {CAT_DOWNLOADED_DAY, {"10:00:00", "/out/a.jpg", "http://h/a.jpg"}, ID_COPY_FILENAME, "/out/a.jpg"},
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "/out/a.jpg", "http://h/a.jpg"}, ID_COPY_URL, "http://h/a.jpg"},
      {CAT_ERROR_TODAY, {"Network Error", "10:00:00", "/out/e.jpg", "http://h/e.jpg"}, ID_COPY_FILENAME, "/out/e.jpg"},
      {CAT_ERROR_DAY, {"Network Error", "10:00:00", "/out/e.jpg", "http://h/e.jpg"}, ID_COPY_URL, "http://h/e.jpg"},
      {CAT_LINKS, {"http://h/page.html"}, ID_COPY_URL, "http://h/page.html"},
      {CAT_LINKS, {"http://h/page.html"}, ID_COPY_FILENAME, ""},
      // An address of 2047 characters, as a log view shows it from the companion file: whole.
      {CAT_ERROR_TODAY, {"Network Error", "10:00:00", "/out/e.jpg", kLongUrl}, ID_COPY_URL, kLongUrl},
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  std::vector<bool> waitCursorSeen;
  // Records, at each clipboard change, whether a wait cursor override is active right then; {true}
  // means exactly one change, made under the wait cursor.
  QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waitCursorSeen.push_back(cursor && cursor->shape() == Qt::WaitCursor);
  });
  for (const CopyCase& c : cases) {
    clipboard->setText(QStringLiteral("before"));
    // Cleared after setText, because setting "before" itself fires dataChanged.
    waitCursorSeen.clear();
    Show(c.category, {{1, c.row}});
    list->OnListCommand(c.command);  // nothing selected: nothing copied
    EXPECT_EQ(clipboard->text(), "before");
    list->SelectItem(0);
    list->OnListCommand(c.command);
    // The raw text/plain bytes, not text(), so a byte such as 0xE9 is compared as the cell held
    // it.
    const QByteArray copied = clipboard->mimeData()->data(QStringLiteral("text/plain"));
    if (c.copied.empty()) {
      EXPECT_EQ(clipboard->text(), "before") << c.command;
      EXPECT_TRUE(waitCursorSeen.empty());
    } else {
      EXPECT_EQ(copied.toStdString(), c.copied) << "the cell's own bytes";
      EXPECT_EQ(waitCursorSeen, std::vector<bool>{true});
    }
    // After every command, copying or not, no override cursor may be left.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

TEST_F(JobListTest, OpenCommandsHandTheDesktopTheCellsOwnBytes) {
  DesktopRecorder desktop;
  struct OpenCase {
    int category;
    std::vector<std::string> row;
    int command;
    QByteArray opened;  // empty: nothing is opened
  };
  const std::vector<OpenCase> cases = {
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "/out/caf\xE9 1.jpg", "http://h/caf\xE9 1.jpg?a=1"}, ID_OPEN_URL,
       "http://h/caf%E9%201.jpg?a=1"},
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "/out/caf\xE9 1.jpg", "http://h/x.jpg"}, ID_OPEN_PICTURE,
       "file:///out/caf%E9%201.jpg"},
      {CAT_DOWNLOADED_DAY, {"10:00:00", "/out/sub/a.jpg", "http://h/x.jpg"}, ID_EXPLORE_FOLDER, "file:///out/sub/"},
      {CAT_DOWNLOAD, {"/out/d.jpg", "0", "https://h/d.jpg", "0", "0", "0"}, ID_OPEN_PICTURE, "file:///out/d.jpg"},
      {CAT_DOWNLOAD, {"/out/d.jpg", "0", "https://h/d.jpg", "0", "0", "0"}, ID_OPEN_URL, "https://h/d.jpg"},
      {CAT_ERROR_DAY, {"Network Error", "10:00:00", "/out/e/e.jpg", "http://h/e.jpg"}, ID_EXPLORE_FOLDER,
       "file:///out/e/"},
      {CAT_ERROR_DAY, {"Network Error", "10:00:00", "/out/e/e.jpg", "http://h/e.jpg"}, ID_OPEN_URL, "http://h/e.jpg"},
      {CAT_LINKS, {"HTTP://H/page.html"}, ID_OPEN_URL, "http://h/page.html"},
      {CAT_DOWNLOADED_DAY, {"10:00:00", "/out/a.jpg", kLongUrl}, ID_OPEN_URL, QByteArray::fromStdString(kLongUrl)},
      {CAT_LINKS, {"h.example/page.html"}, ID_OPEN_URL, "http://h.example/page.html"},
      {CAT_LINKS, {"http://h/page.html"}, ID_OPEN_PICTURE, ""},
      {CAT_LINKS, {"http://h/page.html"}, ID_EXPLORE_FOLDER, ""},
      // Only the web browser is asked for a web address: a scanned address
      // must not pick another program through its scheme.
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "/out/a.jpg", "file:///etc/passwd?http://"}, ID_OPEN_URL, ""},
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "/out/a.jpg", "javascript://x/%0Aalert(1)"}, ID_OPEN_URL, ""},
      {CAT_LINKS, {"ftp://h/page.html"}, ID_OPEN_URL, ""},
      {CAT_DOWNLOADED_TODAY, {"10:00:00", "a.jpg", "http://h/x.jpg"}, ID_EXPLORE_FOLDER, ""},
  };
  for (const OpenCase& c : cases) {
    desktop.opened.clear();
    Show(c.category, {{1, c.row}});
    list->OnListCommand(c.command);
    // Before SelectItem the command must open nothing, whatever the category.
    EXPECT_TRUE(desktop.opened.empty()) << "nothing selected";
    list->SelectItem(0);
    list->OnListCommand(c.command);
    if (c.opened.isEmpty())
      EXPECT_TRUE(desktop.opened.empty()) << c.command << " " << c.row.back();
    else
      EXPECT_EQ(desktop.opened, std::vector<QByteArray>{c.opened}) << c.command;
  }
}

TEST_F(JobListTest, FrameCommandsDeleteKeyAndDoubleClick) {
  DesktopRecorder desktop;
  Show(CAT_ERROR_TODAY, {{1, {"Network Error", "10:00:00", "/out/e.jpg", "http://h/e.jpg"}}});
  list->SelectItem(0);
  // Each menu id is handed on as a different frame id, e.g. ID_STRAT_DOWNLOAD as
  // ID_START_DOWNLOAD.
  for (int id : {ID_STRAT_DOWNLOAD, ID_ITEM_PAUSE_DOWNLOAD, ID_DELETE_ITEM}) list->OnListCommand(id);
  EXPECT_EQ(commands, (std::vector<int>{ID_START_DOWNLOAD, ID_PAUSE_DOWNLOAD, ID_DELETE}));

  // Delete asks the frame, then the key goes on as usual.
  commands.clear();
  QTest::keyClick(list.get(), Qt::Key_Delete);
  EXPECT_EQ(commands, std::vector<int>{ID_DELETE});

  // A double click, as the window system delivers it, opens the first
  // selected picture in the success views only.
  auto doubleClick = [&](int row) {
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    // Sent to the window handle so the whole press, release, double-click, release sequence
    // arrives; the list is a top-level widget, so mapping into it gives window coordinates.
    QTest::mouseDClick(list->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(list.get(), at));
  };
  doubleClick(0);
  EXPECT_TRUE(desktop.opened.empty()) << "error view";
  Show(CAT_DOWNLOAD, {{1, {"/out/d.jpg", "0", "http://h/d.jpg", "0", "0", "0"}}});
  list->SelectItem(0);
  doubleClick(0);
  EXPECT_TRUE(desktop.opened.empty()) << "download view";
  Show(CAT_DOWNLOADED_DAY, {{1, {"10:00:00", "/out/first.jpg", "http://h/1.jpg"}},
                            {2, {"10:00:01", "/out/second.jpg", "http://h/2.jpg"}}});
  list->SelectItem(0);
  // Row 0 was selected, but the double click on row 1 selects that row first, so second.jpg is
  // opened.
  doubleClick(1);
  EXPECT_EQ(desktop.opened, std::vector<QByteArray>{"file:///out/second.jpg"}) << "the click selects its row first";
}

TEST_F(JobListTest, ANewlySelectedRowIsPreviewedInPictureViewsOnly) {
  const std::string path = "/out/caf\xE9.jpg";
  Show(CAT_DOWNLOADED_TODAY, {{1, {"10:00:00", path, "http://h/a.jpg"}}, {2, {"10:00:01", "/out/b.jpg", "x"}}});
  list->SelectItem(0);
  // The path bytes as given, 0xE9 included, and only once per newly selected row.
  EXPECT_EQ(previews, std::vector<std::string>{path});
  list->SelectItem(0);
  EXPECT_EQ(previews.size(), 1u) << "already selected";
  list->SelectItem(1);
  EXPECT_EQ(previews.back(), "/out/b.jpg");

  // Links: no column 1, so an empty path; Error and Download: the preview is not asked.
  previews.clear();
  // CAT_LINKS has only its first column, so the preview gets an empty path.
  Show(CAT_LINKS, {{0, {"http://h/page.html"}}});
  list->SelectItem(0);
  EXPECT_EQ(previews, std::vector<std::string>{""});
  previews.clear();
  Show(CAT_ERROR_DAY, {{1, {"Network Error", "10:00:00", "/out/e.jpg", "http://h/e.jpg"}}});
  list->SelectItem(0);
  Show(CAT_DOWNLOAD, {{1, {"/out/d.jpg", "0", "http://h/d.jpg", "0", "0", "0"}}});
  list->SelectItem(0);
  // Neither the Error nor the Download view emitted a preview.
  EXPECT_TRUE(previews.empty());
}

TEST_F(JobListTest, CellsGiveBackTheirBytesAndShowInvalidOnesVisibly) {
  const std::string url = "http://h/\xE9t\xE9.jpg";
  const std::string path = "/out/\xFF\xFE.jpg";
  Show(CAT_DOWNLOAD, {{7, {path, "0", url, "0", "0", "0"}}, {8, {"/out/b.jpg", "0", "http://h/b", "0", "0", "0"}}});
  EXPECT_EQ(list->GetItemText(0, 0), path);
  EXPECT_EQ(list->GetItemText(0, 2), url);
  // Each invalid byte shows as one U+FFFD while GetItemText still returns the bytes.
  EXPECT_EQ(list->topLevelItem(0)->text(2), QString::fromUtf8("http://h/\uFFFDt\uFFFD.jpg"));
  // A column put in between, and taken away, carries the bytes along.
  list->InsertColumn(1, "Extra", ColumnAlign::Left, 40);
  EXPECT_EQ(list->GetItemText(0, 3), url);
  list->DeleteColumn(1);
  EXPECT_EQ(list->GetItemText(0, 2), url);
  // And so does a sort.
  ClickTitle(0, false);
  // The first click sorts descending, and "/out/\xFF" is greater than "/out/b", so id 7 stays on
  // top.
  EXPECT_EQ(list->GetItemText(0, 0), path) << "0xFF sorts after every ASCII byte";
  EXPECT_EQ(list->GetItemData(0), 7);
  EXPECT_EQ(list->FindItemByData(8), 1);
}
// Progress changes a cell many times a second: the changed row, and only a
// visible one, is repainted.
TEST_F(JobListTest, AChangedCellIsRepaintedWhereItShows) {
  std::vector<Row> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({i + 1, {"/out/" + std::to_string(i), "0", "http://h/x", "0", "0", "0"}});
  Show(CAT_DOWNLOAD, rows);
  // Paints from the initial show are done before the recorder starts listening.
  QApplication::processEvents();
  struct PaintRecorder : QObject {
    QRegion painted;
    // Collects every painted region of the viewport and returns false so the paint still happens.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } recorder;
  list->viewport()->installEventFilter(&recorder);
  // Rows 0 to 2 are then above the visible area and row 199 is below it.
  list->verticalScrollBar()->setValue(3);  // row 3 on top
  QApplication::processEvents();

  // Each visible row in turn; the region must hold the changed cell and not the one below.
  for (int row : {5, 4, 3}) {
    recorder.painted = QRegion();
    list->SetItemText(row, 1, "42");
    QApplication::processEvents();
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    EXPECT_TRUE(recorder.painted.contains(cell)) << row;
    EXPECT_FALSE(recorder.painted.contains(list->visualRect(list->model()->index(row + 1, 1)))) << "only the row";
  }
  // The same text again, or a row out of sight: nothing to paint.
  recorder.painted = QRegion();
  // Row 5 already shows "42", and rows 0 and 199 are out of sight, so none of these should paint.
  list->SetItemText(5, 1, "42");
  list->SetItemText(0, 1, "17");
  list->SetItemText(199, 1, "17");
  QApplication::processEvents();
  EXPECT_TRUE(recorder.painted.isEmpty());
  // The text is stored even though its row was not repainted.
  EXPECT_EQ(list->GetItemText(0, 1), "17");
  list->viewport()->removeEventFilter(&recorder);
}
#include "job_list_test.moc"
