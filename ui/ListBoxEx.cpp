#include "ui/ListBoxEx.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Draws an item as the check box column followed by its text, 8 pixels in,
// vertically centred; a selected item in the highlight colours with a focus
// rectangle. Check boxes are toggled by the list itself, not here.
class CheckItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics fm(option.font);
    const int checkSide = CheckSide(option.widget);
    const int height = std::max(fm.height() + std::max(fm.leading(), 0), checkSide + 2);
    const int width = CListBoxEx::CHECK_WIDTH + CListBoxEx::TEXT_INDENT +
                      fm.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4;
    return QSize(width, height);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect r = option.rect;
    painter->save();

    // The check box, centred in its column.
    const int side = CheckSide(widget);
    QStyleOptionViewItem check(option);
    check.rect = QRect(r.left() + (CListBoxEx::CHECK_WIDTH - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    check.state = (option.state & QStyle::State_Enabled) | QStyle::State_Active;
    const auto state = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    check.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    check.features |= QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);

    // The text area right of the check box column.
    const QRect textArea(QPoint(r.left() + CListBoxEx::CHECK_WIDTH, r.top()), r.bottomRight());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    if (selected) painter->fillRect(textArea, option.palette.brush(group, QPalette::Highlight));
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QRect textRect = textArea.adjusted(CListBoxEx::TEXT_INDENT, 0, 0, 0);
    painter->setClipRect(textArea);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->setClipping(false);
    if (selected) {
      QStyleOptionFocusRect focus;
      focus.initFrom(widget);
      focus.rect = textArea;
      focus.state |= QStyle::State_KeyboardFocusChange;
      focus.backgroundColor = option.palette.color(group, QPalette::Highlight);
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
  }

  bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
    return false;
  }

 private:
  static int CheckSide(const QWidget* widget) {
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int metric = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    return std::min(metric, CListBoxEx::CHECK_WIDTH - 2);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// CInPlaceEdit

CInPlaceEdit::CInPlaceEdit(CListBoxEx* owner) : QLineEdit(owner->viewport()), m_pOwner(owner) {
  setObjectName(QStringLiteral("InPlaceEdit"));
  setFrame(true);
  hide();
}

void CInPlaceEdit::Notify(const CtrlMsgInfo& info) {
  if (m_pOwner->OnCtrlMsg(info) && isVisible()) {
    hide();
    if (info.code == CtrlMsgInfo::KEY_END) m_pOwner->setFocus();
  }
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    event->accept();
    CtrlMsgInfo info;
    info.editor = this;
    info.code = CtrlMsgInfo::KEY_END;
    info.key = key;
    info.cursorPos = QCursor::pos();
    Notify(info);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The editor's own context menu takes the focus only for a moment.
  if (event->reason() == Qt::PopupFocusReason) return;
  CtrlMsgInfo info;
  info.editor = this;
  info.code = CtrlMsgInfo::KILL_FOCUS;
  info.newFocus = QApplication::focusWidget();
  info.cursorPos = QCursor::pos();
  Notify(info);
}

// ---------------------------------------------------------------------------
// CListBoxEx

CListBoxEx::CListBoxEx(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new CheckItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  m_pEdit = new CInPlaceEdit(this);
  // Delete and F2 act on the highlighted item, however it got highlighted.
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) { m_nCurItem = row; });
}

// Where an item keeps its bytes. The text shown cannot stand for them: bytes
// that are no UTF-8 become U+FFFD in it, and writing that back would change
// the keyword.
static constexpr int BYTES_ROLE = Qt::UserRole;

static QListWidgetItem* NewCheckItem(const std::string& bytes, bool active) {
  auto* item = new QListWidgetItem(QString::fromStdString(bytes));
  item->setData(BYTES_ROLE, QByteArray::fromStdString(bytes));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(active ? Qt::Checked : Qt::Unchecked);
  return item;
}

void CListBoxEx::AddEntry(const std::string& bytes, bool active) { addItem(NewCheckItem(bytes, active)); }

std::string CListBoxEx::ItemBytes(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->data(BYTES_ROLE).toByteArray().toStdString() : std::string();
}

bool CListBoxEx::IsChecked(int index) const {
  const QListWidgetItem* it = item(index);
  return it && it->checkState() == Qt::Checked;
}

void CListBoxEx::SetChecked(int index, bool checked) {
  if (QListWidgetItem* it = item(index)) it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool CListBoxEx::CanEdit(int) const { return true; }

bool CListBoxEx::CanEndEdit(int, bool) const { return true; }

void CListBoxEx::BeginEdit(int index) {
  if (!m_bAllowEdit || m_nEditItem != -1 || index < 0 || !CanEdit(index)) return;
  if (index >= count()) {
    addItem(NewCheckItem(std::string(), false));
    index = count() - 1;
  }
  QListWidgetItem* it = item(index);
  setCurrentRow(index);
  scrollToItem(it);
  m_nCurItem = index;
  m_nEditItem = index;

  const QRect r = EditorRect(index);
  m_rcEdit = r;
  m_pEdit->setText(it->text());
  if (!m_pEdit->isVisible() && !r.isEmpty()) {
    m_pEdit->setGeometry(r);
    m_pEdit->show();
  }
  m_pEdit->setTextMargins(2, 0, 0, 0);
  m_pEdit->selectAll();
  m_pEdit->setFocus(Qt::OtherFocusReason);
}

// The item's rectangle past the check box, 2 pixels taller at the top and the bottom.
QRect CListBoxEx::EditorRect(int index) const {
  QRect r = visualItemRect(item(index));
  r.setLeft(r.left() + CHECK_WIDTH);
  r.adjust(0, -2, 0, 2);
  return r;
}

void CListBoxEx::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // A resized window must not leave the editor hanging past the item.
  if (m_nEditItem >= 0 && m_pEdit->isVisible()) {
    m_rcEdit = EditorRect(m_nEditItem);
    m_pEdit->setGeometry(m_rcEdit);
  }
}

QSize CListBoxEx::sizeHint() const {
  const int rowHeight = std::max(sizeHintForRow(0), fontMetrics().height());
  return QSize(QListWidget::sizeHint().width(), rowHeight * 5 + 2 * frameWidth());
}

void CListBoxEx::EndEdit(bool cancel) { EndEditImpl(cancel, true); }

void CListBoxEx::EndEditImpl(bool cancel, bool refocus) {
  if (m_nEditItem < 0 || m_bEnding || !CanEndEdit(m_nEditItem, cancel)) return;
  m_bEnding = true;
  const int index = m_nEditItem;
  // A single-line field keeps what comes before a line break, as a pasted text would.
  QString text = m_pEdit->text();
  const qsizetype lineBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  if (lineBreak >= 0) text.truncate(lineBreak);

  // The list takes the focus before the editor hides, so the focus does not
  // wander to the next control on the way.
  if (refocus) setFocus(Qt::OtherFocusReason);
  m_pEdit->hide();
  // An empty text removes the item, on cancel too; so does cancelling an item
  // that was added empty, which would otherwise stay behind as a blank keyword.
  if (text.isEmpty() || (cancel && item(index)->text().isEmpty())) {
    delete takeItem(index);
  } else if (!cancel) {
    // A text confirmed as shown keeps the item's bytes; the check state stays as it was.
    QListWidgetItem* it = item(index);
    if (text != it->text()) {
      it->setText(text);
      it->setData(BYTES_ROLE, text.toUtf8());
    }
    setCurrentRow(index);
  }
  m_nEditItem = -1;
  m_bEnding = false;
  viewport()->update();
}

bool CListBoxEx::OnCtrlMsg(const CtrlMsgInfo& info) {
  if (info.editor != m_pEdit || m_nEditItem < 0 || m_bEnding) return false;
  if (info.code == CtrlMsgInfo::KEY_END) {
    EndEditImpl(info.key == Qt::Key_Escape, true);
    return true;
  }
  if (info.code == CtrlMsgInfo::KILL_FOCUS) {
    if (info.newFocus == m_pEdit) return false;
    // The focus is on its way elsewhere (a click on another control): commit
    // without pulling it back.
    EndEditImpl(false, false);
    return true;
  }
  return false;
}

void CListBoxEx::DeleteSelected() {
  if (m_nEditItem >= 0) EndEdit(false);
  const QList<QListWidgetItem*> selected = selectedItems();
  if (!selected.isEmpty()) delete takeItem(row(selected.first()));
}

bool CListBoxEx::ToggleIfOnCheckBox(const QPoint& pos) {
  QListWidgetItem* it = itemAt(pos);
  if (!it) return false;
  const QRect r = visualItemRect(it);
  if (pos.x() < r.left() || pos.x() >= r.left() + CHECK_WIDTH) return false;
  it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  return true;
}

void CListBoxEx::mousePressEvent(QMouseEvent* event) {
  QListWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) ToggleIfOnCheckBox(event->position().toPoint());
}

void CListBoxEx::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  ToggleIfOnCheckBox(event->position().toPoint());
  const QList<QListWidgetItem*> selected = selectedItems();
  if (!selected.isEmpty()) BeginEdit(row(selected.first()));
}

void CListBoxEx::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete:
      if (m_nCurItem >= 0 && m_nCurItem < count()) delete takeItem(m_nCurItem);
      event->accept();
      return;
    case Qt::Key_F2:
      if (m_bAllowEdit && m_nCurItem >= 0) BeginEdit(m_nCurItem);
      event->accept();
      return;
    case Qt::Key_Space:
      if (QListWidgetItem* it = item(m_nCurItem))
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      event->accept();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}
