// The keyword list with its in-place editor, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "ui/ListBoxEx.h"

namespace {

struct Entry {
  QString text;
  bool checked;
  bool operator==(const Entry& o) const { return text == o.text && checked == o.checked; }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << '{' << e.text.toStdString() << ',' << (e.checked ? "ticked" : "clear") << '}';
}

class ListBoxExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    list = new CListBoxEx(window.get());
    other = new QLineEdit(window.get());
    layout->addWidget(list);
    layout->addWidget(other);
    window->resize(300, 240);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    list->setFocus();
  }

  std::vector<Entry> Items() const {
    std::vector<Entry> out;
    for (int i = 0; i < list->count(); ++i) out.push_back({list->item(i)->text(), list->IsChecked(i)});
    return out;
  }

  QPoint TextPoint(int index) const {
    const QRect r = list->visualItemRect(list->item(index));
    return QPoint(r.left() + CListBoxEx::CHECK_WIDTH + 20, r.center().y());
  }
  QPoint CheckPoint(int index) const {
    const QRect r = list->visualItemRect(list->item(index));
    return QPoint(r.left() + CListBoxEx::CHECK_WIDTH / 2, r.center().y());
  }

  // A double click as the window system delivers it: press, release, double click, release.
  void DoubleClick(const QPoint& viewportPos) {
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(window.get(), viewportPos));
  }

  // Replaces the editor's text the way a user does (all of it is selected when editing starts).
  void Type(const QString& text) {
    QLineEdit* edit = list->Editor();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, text);
  }

  std::unique_ptr<QWidget> window;
  CListBoxEx* list = nullptr;
  QLineEdit* other = nullptr;
};

// How an edit ends, for a new item and for an existing ticked one.
struct EndCase {
  const char* name;
  bool addNew;      // true: the add operation; false: edit the ticked item "cat"
  QString typed;    // replaces the editor's text ("" clears it)
  Qt::Key key;      // Enter or Escape
  std::vector<Entry> expected;
};

class ListBoxExEndTest : public ListBoxExTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ListBoxExEndTest, EndsAsTheRulesSay) {
  const EndCase& c = GetParam();
  list->AddEntry("cat", true);
  list->AddEntry("dog", false);
  if (c.addNew)
    list->AddItem();
  else
    list->BeginEdit(0);
  ASSERT_TRUE(list->Editor()->isVisible());
  ASSERT_TRUE(list->Editor()->hasFocus());
  EXPECT_EQ(list->Editor()->text(), c.addNew ? QString() : QStringLiteral("cat"));
  EXPECT_EQ(list->Editor()->selectedText(), list->Editor()->text());

  Type(c.typed);
  QTest::keyClick(list->Editor(), c.key);

  EXPECT_EQ(Items(), c.expected);
  EXPECT_EQ(list->EditItem(), -1);
  EXPECT_FALSE(list->Editor()->isVisible());
  EXPECT_TRUE(list->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ListBoxExEndTest,
    ::testing::Values(
        EndCase{"AddedEmptyEscapeRemoves", true, "", Qt::Key_Escape, {{"cat", true}, {"dog", false}}},
        EndCase{"AddedEmptyEnterRemoves", true, "", Qt::Key_Return, {{"cat", true}, {"dog", false}}},
        EndCase{"AddedEnterAppendsUnticked", true, "bird", Qt::Key_Return,
                {{"cat", true}, {"dog", false}, {"bird", false}}},
        // Cancelling an add leaves no blank item behind, typed text or not.
        EndCase{"AddedTypedEscapeRemoves", true, "bird", Qt::Key_Escape, {{"cat", true}, {"dog", false}}},
        EndCase{"ExistingEscapeKeepsOldText", false, "lion", Qt::Key_Escape, {{"cat", true}, {"dog", false}}},
        EndCase{"ExistingEnterKeepsTick", false, "lion", Qt::Key_Enter, {{"lion", true}, {"dog", false}}},
        EndCase{"ExistingClearedEnterRemoves", false, "", Qt::Key_Return, {{"dog", false}}},
        EndCase{"ExistingClearedEscapeRemoves", false, "", Qt::Key_Escape, {{"dog", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListBoxExTest, EditorSitsOverTheItemPastTheCheckBox) {
  for (const char* word : {"a", "b", "c"}) list->AddEntry(word, false);
  list->BeginEdit(1);
  QRect expected = list->visualItemRect(list->item(1));
  expected.setLeft(expected.left() + 15);
  expected.adjust(0, -2, 0, 2);
  EXPECT_EQ(list->Editor()->geometry(), expected);
  EXPECT_EQ(list->Editor()->parentWidget(), list->viewport());
  EXPECT_EQ(list->Editor()->textMargins().left(), 2);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_TRUE(list->item(1)->isSelected());
}

TEST_F(ListBoxExTest, LosingTheFocusCommitsWithoutPullingItBack) {
  list->AddEntry("cat", true);
  list->BeginEdit(0);
  Type("tiger");
  other->setFocus();
  EXPECT_EQ(Items(), (std::vector<Entry>{{"tiger", true}}));
  EXPECT_EQ(list->EditItem(), -1);
  EXPECT_FALSE(list->Editor()->isVisible());
  EXPECT_TRUE(other->hasFocus());
}

TEST_F(ListBoxExTest, PastedLineBreakKeepsTheFirstLine) {
  // A keyword is one line of its file: a pasted line break must not split it.
  list->AddItem();
  list->Editor()->insert("ads\r\n1\tall");
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  EXPECT_EQ(Items(), (std::vector<Entry>{{"ads", false}}));
}

// An item keeps the bytes it was given (the keyword file's) until an edit
// changes its text: a byte that is no UTF-8 shows as U+FFFD but is not lost.
TEST_F(ListBoxExTest, BytesStayTheItemsUntilItsTextChanges) {
  list->AddEntry("caf\xE9", true);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("caf") + QChar(0xFFFD));
  list->BeginEdit(0);
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  EXPECT_EQ(list->ItemBytes(0), "caf\xE9");
  list->BeginEdit(0);
  list->Editor()->insert(QString::fromUtf8("th\xC3\xA9"));  // replaces the selected text
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  EXPECT_EQ(list->ItemBytes(0), "th\xC3\xA9");
  EXPECT_TRUE(list->IsChecked(0));
}

TEST_F(ListBoxExTest, OneEditAtATimeAndOnlyWhenAllowed) {
  list->AddEntry("cat", false);
  list->AddEntry("dog", false);
  list->BeginEdit(0);
  list->BeginEdit(1);  // ignored: item 0 is being edited
  EXPECT_EQ(list->EditItem(), 0);
  list->EndEdit(true);

  list->SetAllowEdit(false);
  list->BeginEdit(1);
  list->AddItem();
  EXPECT_EQ(list->EditItem(), -1);
  EXPECT_EQ(list->count(), 2);
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_F2);
  EXPECT_EQ(list->EditItem(), -1);
}

TEST_F(ListBoxExTest, KeysActOnTheCurrentItem) {
  for (const char* word : {"a", "b", "c"}) list->AddEntry(word, false);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TextPoint(1));
  EXPECT_EQ(list->CurrentItem(), 1);
  EXPECT_FALSE(list->IsChecked(1));  // a click on the text does not tick

  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(list->IsChecked(1));

  QTest::keyClick(list, Qt::Key_F2);
  EXPECT_EQ(list->EditItem(), 1);
  QTest::keyClick(list->Editor(), Qt::Key_Escape);

  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Items(), (std::vector<Entry>{{"a", false}, {"c", false}}));
  // Delete follows the highlight, also when the keyboard moved it.
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Items(), (std::vector<Entry>{{"a", false}}));
}

TEST_F(ListBoxExTest, MouseTicksTheBoxAndDoubleClickEdits) {
  list->AddEntry("cat", false);
  list->AddEntry("dog", false);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckPoint(1));
  EXPECT_TRUE(list->IsChecked(1));
  EXPECT_EQ(list->CurrentItem(), 1);

  DoubleClick(TextPoint(0));
  EXPECT_EQ(list->EditItem(), 0);
  EXPECT_FALSE(list->IsChecked(0));
  QTest::keyClick(list->Editor(), Qt::Key_Escape);

  // A double click on a box is two clicks on it (the box ends as it was), then the edit.
  DoubleClick(CheckPoint(1));
  EXPECT_TRUE(list->IsChecked(1));
  EXPECT_EQ(list->EditItem(), 1);
}

TEST_F(ListBoxExTest, DeleteSelectedNeedsASelection) {
  list->AddEntry("cat", false);
  list->AddEntry("dog", true);
  list->DeleteSelected();
  EXPECT_EQ(list->count(), 2);
  list->setCurrentRow(1);
  list->DeleteSelected();
  EXPECT_EQ(Items(), (std::vector<Entry>{{"cat", false}}));
}

}  // namespace
