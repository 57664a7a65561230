#include "ui/UrlListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "core/Category.h"
#include "engine/JobColumns.h"
#include "resources/ResourceIds.h"
#include "ui/ResourceIcons.h"

namespace {

Qt::Alignment ToQt(ColumnAlign align) {
  return (align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Cells take their column's alignment and are ruled like a grid.
class JobListDelegate : public QStyledItemDelegate {
 public:
  JobListDelegate(const CUrlListView& view, QObject* parent) : QStyledItemDelegate(parent), m_view(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = ToQt(m_view.GetColumnAlign(index.column()));
  }

 private:
  const CUrlListView& m_view;
};

}  // namespace

CUrlListView::CUrlListView(QWidget* parent) : QTreeWidget(parent) {
  static constexpr int kRowIcons[kRowImageCount] = {IDI_ROW_DOWNLOAD, IDI_ROW_LINK,    IDI_ROW_DONE,
                                                    IDI_ROW_CONTINUE, IDI_ROW_NETWORK, IDI_ROW_SIZE};
  for (int i = 0; i < kRowImageCount; ++i) m_RowIcons[static_cast<size_t>(i)] = ResourceIcon(kRowIcons[i]);

  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setIconSize(QSize(16, 16));
  setItemDelegate(new JobListDelegate(*this, this));
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);

  setColumnCount(0);
  InsertJobColumns(*this, CAT_DOWNLOAD);
}

int CUrlListView::GetColumnCount() const { return static_cast<int>(m_ColumnAlign.size()); }

void CUrlListView::ApplyHeaderAlignment(int nCol) {
  headerItem()->setTextAlignment(nCol, ToQt(m_ColumnAlign[static_cast<size_t>(nCol)]));
}

void CUrlListView::InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) {
  const int count = GetColumnCount();
  nCol = std::clamp(nCol, 0, count);
  setColumnCount(count + 1);
  QTreeWidgetItem* head = headerItem();
  // Texts and widths move one column to the right; a row's picture and data stay with the row.
  for (int c = count - 1; c >= nCol; --c) {
    head->setText(c + 1, head->text(c));
    setColumnWidth(c + 1, columnWidth(c));
    for (int r = 0; r < topLevelItemCount(); ++r) {
      QTreeWidgetItem* item = topLevelItem(r);
      item->setText(c + 1, item->text(c));
    }
  }
  for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(nCol, QString());
  m_ColumnAlign.insert(m_ColumnAlign.begin() + nCol, align);
  head->setText(nCol, ToQString(title));
  for (int c = nCol; c <= count; ++c) ApplyHeaderAlignment(c);
  setColumnWidth(nCol, width);
  viewport()->update();
}

void CUrlListView::DeleteColumn(int nCol) {
  const int count = GetColumnCount();
  if (nCol < 0 || nCol >= count) return;
  QTreeWidgetItem* head = headerItem();
  for (int c = nCol; c + 1 < count; ++c) {
    head->setText(c, head->text(c + 1));
    setColumnWidth(c, columnWidth(c + 1));
    for (int r = 0; r < topLevelItemCount(); ++r) {
      QTreeWidgetItem* item = topLevelItem(r);
      item->setText(c, item->text(c + 1));
    }
  }
  for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(count - 1, QString());
  m_ColumnAlign.erase(m_ColumnAlign.begin() + nCol);
  setColumnCount(count - 1);
  for (int c = nCol; c < count - 1; ++c) ApplyHeaderAlignment(c);
  viewport()->update();
}

int CUrlListView::GetItemCount() const { return topLevelItemCount(); }

int CUrlListView::InsertItem(int nItem, const std::string& text, int nImage) {
  nItem = std::clamp(nItem, 0, topLevelItemCount());
  auto* item = new QTreeWidgetItem;
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
  item->setText(0, ToQString(text));
  item->setData(0, kImageRole, nImage);
  item->setData(0, kItemDataRole, qlonglong{0});
  item->setIcon(0, RowIcon(nImage));
  insertTopLevelItem(nItem, item);
  return nItem;
}

void CUrlListView::SetItemText(int nItem, int nSubItem, const std::string& text) {
  QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item || nSubItem < 0 || nSubItem >= GetColumnCount()) return;
  item->setText(nSubItem, ToQString(text));
}

std::string CUrlListView::GetItemText(int nItem, int nSubItem) const {
  const QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item || nSubItem < 0 || nSubItem >= GetColumnCount()) return {};
  return item->text(nSubItem).toStdString();
}

void CUrlListView::SetItemData(int nItem, int64_t data) {
  if (QTreeWidgetItem* item = topLevelItem(nItem)) item->setData(0, kItemDataRole, qlonglong{data});
}

int64_t CUrlListView::GetItemData(int nItem) const {
  const QTreeWidgetItem* item = topLevelItem(nItem);
  return item ? item->data(0, kItemDataRole).toLongLong() : 0;
}

void CUrlListView::DeleteItem(int nItem) {
  if (nItem < 0 || nItem >= topLevelItemCount()) return;
  delete takeTopLevelItem(nItem);
}

void CUrlListView::DeleteAllItems() { clear(); }

int CUrlListView::FindItemByData(int64_t data) const {
  for (int r = 0, n = topLevelItemCount(); r < n; ++r)
    if (topLevelItem(r)->data(0, kItemDataRole).toLongLong() == data) return r;
  return -1;
}

int CUrlListView::GetFirstSelectedItem() const {
  int first = INT_MAX;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    if (!range.parent().isValid()) first = std::min(first, range.top());
  return first == INT_MAX ? -1 : first;
}

void CUrlListView::SelectItem(int nItem) {
  QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item) return;
  selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void CUrlListView::SetFocus() { setFocus(Qt::OtherFocusReason); }

int CUrlListView::GetItemImage(int nItem) const {
  const QTreeWidgetItem* item = topLevelItem(nItem);
  return item ? item->data(0, kImageRole).toInt() : -1;
}

std::string CUrlListView::GetColumnTitle(int nCol) const {
  if (nCol < 0 || nCol >= GetColumnCount()) return {};
  return headerItem()->text(nCol).toStdString();
}

ColumnAlign CUrlListView::GetColumnAlign(int nCol) const {
  if (nCol < 0 || nCol >= GetColumnCount()) return ColumnAlign::Left;
  return m_ColumnAlign[static_cast<size_t>(nCol)];
}

QIcon CUrlListView::RowIcon(int nImage) const {
  if (nImage < 0 || nImage >= kRowImageCount) return {};
  return m_RowIcons[static_cast<size_t>(nImage)];
}
