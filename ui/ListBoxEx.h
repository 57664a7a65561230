#pragma once
// A check-list box whose items can be edited in place: each item has a check
// box in front (its active flag), F2, a double click or the add operation open
// a small editor over the item, Enter commits, Escape cancels, and an item
// whose text ends up empty is removed.
#include <QLineEdit>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <string>

class CListBoxEx;

// What the in-place editor tells its list box.
struct CtrlMsgInfo {
  enum Code { KEY_END = 1, KILL_FOCUS = 3 };
  QWidget* editor = nullptr;       // the CInPlaceEdit
  int code = 0;                    // KEY_END: a key that ends editing; KILL_FOCUS: the editor lost the focus
  int key = 0;                     // for KEY_END: Qt::Key_Return, Qt::Key_Enter or Qt::Key_Escape
  QWidget* newFocus = nullptr;     // for KILL_FOCUS: the widget that receives the focus
  QPoint cursorPos;                // the cursor position when it happened
};

class CInPlaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CInPlaceEdit(CListBoxEx* owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Notify(const CtrlMsgInfo& info);
  CListBoxEx* m_pOwner;
};

class CListBoxEx : public QListWidget {
  Q_OBJECT
 public:
  explicit CListBoxEx(QWidget* parent = nullptr);

  // Width of the check box column in front of each item; the editor starts here.
  static constexpr int CHECK_WIDTH = 15;
  // The text starts this far right of the check box column.
  static constexpr int TEXT_INDENT = 8;

  // Appends an item (for filling the list); its box is ticked when active.
  // The bytes are kept as given beside the text shown (bytes that are no UTF-8
  // show as U+FFFD), and stay the item's until an edit changes its text.
  void AddEntry(const std::string& bytes, bool active);
  std::string ItemBytes(int index) const;
  bool IsChecked(int index) const;
  void SetChecked(int index, bool checked);

  // Starts editing an item; an index at or beyond the count appends an empty,
  // unticked item and edits that. Nothing while an item is being edited or
  // editing is switched off.
  void BeginEdit(int index);
  // Ends the edit: an empty text removes the item (on cancel too, as does
  // cancelling an item that was added empty); otherwise a commit replaces the
  // item's text, keeping its check state.
  void EndEdit(bool cancel);
  // Appends an empty item and edits it.
  void AddItem() { BeginEdit(count()); }
  // Deletes the selected item, if any.
  void DeleteSelected();

  void SetAllowEdit(bool allow) { m_bAllowEdit = allow; }
  bool AllowEdit() const { return m_bAllowEdit; }
  int CurrentItem() const { return m_nCurItem; }
  int EditItem() const { return m_nEditItem; }
  CInPlaceEdit* Editor() const { return m_pEdit; }
  QRect EditRect() const { return m_rcEdit; }

  // The editor's report; true makes the editor hide itself and hand the focus back.
  virtual bool OnCtrlMsg(const CtrlMsgInfo& info);

  // Room for a handful of items.
  QSize sizeHint() const override;

 protected:
  // Whether an item may be edited, and whether its edit may end; both accept everything here.
  virtual bool CanEdit(int index) const;
  virtual bool CanEndEdit(int index, bool cancel) const;

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void EndEditImpl(bool cancel, bool refocus);
  QRect EditorRect(int index) const;
  bool ToggleIfOnCheckBox(const QPoint& pos);

  CInPlaceEdit* m_pEdit;
  int m_nCurItem = -1;
  int m_nEditItem = -1;
  bool m_bAllowEdit = true;
  bool m_bEnding = false;
  QRect m_rcEdit;
};
