/*
 * Shows jobs as a flat, sortable list. Each cell keeps its raw bytes under kBytesRole next to
 * their UTF-8 text, each row keeps its picture number under kImageRole, and a 64-bit value per row
 * lives in m_Rows, kept in the same order as the rows. InsertColumn and DeleteColumn move titles,
 * arrows, widths and cells by hand and keep m_ColumnAlign in step; the delegate reads it to align
 * cells. Frequent cell updates go through a dataChanged that repaints only the changed band of
 * rows. Menu commands, keys and double clicks act on the category's file and URL columns.
 */
#include "ui/UrlListView.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Category.h"
#include "engine/JobColumns.h"
#include "resources/ResourceIds.h"
#include "ui/JobListActions.h"
#include "ui/JobListMenu.h"
#include "ui/ResourceIcons.h"
#include "ui/SortHeaderCtrl.h"

namespace {

Qt::Alignment ToQt(ColumnAlign align) {
  // Only Right maps to right alignment; every other value aligns left, and all are centred
  // vertically.
  return (align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QByteArray ToBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// A cell shows its bytes as UTF-8; a byte that is not shows as U+FFFD.
void SetCell(QTreeWidgetItem* item, int nCol, const std::string& text) {
  const QByteArray bytes = ToBytes(text);
  // Most progress messages repeat the percentage the cell already shows.
  if (item->data(nCol, CMultiColumnSortListView::kBytesRole).toByteArray() == bytes) return;
  item->setData(nCol, CMultiColumnSortListView::kBytesRole, bytes);
  item->setText(nCol, QString::fromUtf8(bytes));
}

void MoveCell(QTreeWidgetItem* item, int from, int to) {
  // Copies only the bytes and the text, not tool tips or other roles; the source cell keeps its
  // contents until it is overwritten or cleared.
  item->setData(to, CMultiColumnSortListView::kBytesRole, item->data(from, CMultiColumnSortListView::kBytesRole));
  item->setText(to, item->text(from));
}

void ClearCell(QTreeWidgetItem* item, int nCol) {
  item->setData(nCol, CMultiColumnSortListView::kBytesRole, QVariant());
  item->setText(nCol, QString());
}

// Cells take their column's alignment and are ruled like a grid.
class JobListDelegate : public QStyledItemDelegate {
 public:
  JobListDelegate(const CUrlListView& view, QObject* parent) : QStyledItemDelegate(parent), m_view(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect r = option.rect;
    // Each cell draws only its right and bottom edges, so neighbouring cells make a grid without
    // doubled lines.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The alignment comes from the view's list, so it follows inserted and deleted columns without
    // touching any item.
    option->displayAlignment = ToQt(m_view.GetColumnAlign(index.column()));
  }

 private:
  const CUrlListView& m_view;
};

}  // namespace

CUrlListView::CUrlListView(QWidget* parent) : CMultiColumnSortListView(parent) {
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
  setIconSize(QSize(16, 16));
  setItemDelegate(new JobListDelegate(*this, this));
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);

  // Any change of the rows or columns is laid out anew, and repainted, before the next paint.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                      &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
    connect(model(), signal, this, [this] { m_bLayoutPending = true; });
  // A reset raises the same flag; while the flag is set, dataChanged leaves painting to the coming
  // layout.
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { m_bLayoutPending = true; });
  // Only newly selected ranges reach OnSelectionChanged, which picks the row to preview.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) { OnSelectionChanged(selected); });

  setColumnCount(0);
  InsertJobColumns(*this, CAT_DOWNLOAD);
}

// The tree widget's model goes with the base class and still signals as it
// goes; by then this class's members are gone, so nothing of it may listen.
CUrlListView::~CUrlListView() { disconnect(model(), nullptr, this, nullptr); }

// The count comes from m_ColumnAlign, not from the tree; the two agree whenever InsertColumn or
// DeleteColumn has returned.
int CUrlListView::GetColumnCount() const { return static_cast<int>(m_ColumnAlign.size()); }

void CUrlListView::ApplyHeaderAlignment(int nCol) {
  headerItem()->setTextAlignment(nCol, ToQt(m_ColumnAlign[static_cast<size_t>(nCol)]));
}

void CUrlListView::InsertColumn(int nCol, const std::string& title, ColumnAlign align, int width) {
  const int count = GetColumnCount();
  // An out-of-range position is clamped; e.g. with 4 columns, -1 inserts at 0 and 9 appends at 4.
  nCol = std::clamp(nCol, 0, count);
  setColumnCount(count + 1);
  QTreeWidgetItem* head = headerItem();
  // Titles, arrows, widths and cells move one column to the right; a row's picture and data stay with the row.
  for (int c = count - 1; c >= nCol; --c) {
    // Walking leftward from the last column writes each column into the slot just vacated, so
    // nothing is overwritten before it has been copied.
    head->setText(c + 1, head->text(c));
    head->setData(c + 1, Qt::DecorationRole, head->data(c, Qt::DecorationRole));
    setColumnWidth(c + 1, columnWidth(c));
    for (int r = 0; r < topLevelItemCount(); ++r) MoveCell(topLevelItem(r), c, c + 1);
  }
  // The new column's cells still hold what was moved out of them, so they are emptied.
  for (int r = 0; r < topLevelItemCount(); ++r) ClearCell(topLevelItem(r), nCol);
  m_ColumnAlign.insert(m_ColumnAlign.begin() + nCol, align);
  head->setText(nCol, QString::fromUtf8(ToBytes(title)));
  head->setData(nCol, Qt::DecorationRole, QVariant());
  // Every column from the new one rightward has a new index, so each gets its header alignment
  // again.
  for (int c = nCol; c <= count; ++c) ApplyHeaderAlignment(c);
  // A title shows whole, with room for its sort arrow.
  setColumnWidth(nCol, std::max(ScaledWidth(width, nCol == 0), SortHeader()->TitleWidth(head->text(nCol))));
  viewport()->update();
}

int CUrlListView::ScaledWidth(int designWidth, bool bPicture) const {
  // The widths were chosen for an 8-point MS Sans Serif at 96 dots per inch,
  // whose letters average 6 pixels: the text room grows (or shrinks) with the
  // list's letters, so that the same texts fit, and the cell's own margins,
  // and the row picture in the first column, come on top.
  static constexpr double kDesignLetterWidth = 6.0;
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetricsF metrics(font());
  // The average advance over both alphabets is taken as the list's letter width.
  const double letterWidth = metrics.horizontalAdvance(kLetters) / static_cast<double>(kLetters.size());
  // E.g. a design width of 60 in a font whose letters average 7.2 pixels gives lround(60 × 7.2 /
  // 6) = 72.
  const int textRoom = static_cast<int>(std::lround(designWidth * letterWidth / kDesignLetterWidth));

  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features = QStyleOptionViewItem::HasDisplay;
  if (bPicture) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = iconSize();
  }
  option.text = QStringLiteral("x");
  const int cell = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
  // The style's cell width for a one-letter text, less that letter's width, leaves the cell's
  // margins, plus the icon room when bPicture is set; adding it to the text room gives the column
  // width.
  return textRoom + cell - static_cast<int>(std::ceil(metrics.horizontalAdvance(option.text)));
}

void CUrlListView::DeleteColumn(int nCol) {
  const int count = GetColumnCount();
  if (nCol < 0 || nCol >= count) return;
  QTreeWidgetItem* head = headerItem();
  // Each column right of nCol moves one place left. The last slot ends up holding a copy of the
  // last column; its cells and arrow are cleared before the count shrinks.
  for (int c = nCol; c + 1 < count; ++c) {
    head->setText(c, head->text(c + 1));
    head->setData(c, Qt::DecorationRole, head->data(c + 1, Qt::DecorationRole));
    setColumnWidth(c, columnWidth(c + 1));
    for (int r = 0; r < topLevelItemCount(); ++r) MoveCell(topLevelItem(r), c + 1, c);
  }
  for (int r = 0; r < topLevelItemCount(); ++r) ClearCell(topLevelItem(r), count - 1);
  head->setData(count - 1, Qt::DecorationRole, QVariant());
  m_ColumnAlign.erase(m_ColumnAlign.begin() + nCol);
  setColumnCount(count - 1);
  // Only the columns from nCol on have new indices, so only they get their alignment applied
  // again.
  for (int c = nCol; c < count - 1; ++c) ApplyHeaderAlignment(c);
  viewport()->update();
}

int CUrlListView::GetItemCount() const { return topLevelItemCount(); }

int CUrlListView::InsertItem(int nItem, const std::string& text, int nImage) {
  // The index is clamped to 0..row count, and the clamped index is returned; e.g. -1 inserts at
  // the top and a large value appends.
  nItem = std::clamp(nItem, 0, topLevelItemCount());
  auto* item = new QTreeWidgetItem;
  // Rows can be selected but not edited, and never have children, which keeps the list flat.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
  SetCell(item, 0, text);
  item->setData(0, kImageRole, nImage);
  item->setIcon(0, RowIcon(nImage));
  // m_Rows gets a 0 at the same index, so its order keeps matching the rows.
  m_Rows.Insert(nItem, 0);
  insertTopLevelItem(nItem, item);
  return nItem;
}

void CUrlListView::SetItemText(int nItem, int nSubItem, const std::string& text) {
  QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item || nSubItem < 0 || nSubItem >= GetColumnCount()) return;
  SetCell(item, nSubItem, text);
}

void CUrlListView::SetItemTip(int nItem, const std::string& tip) {
  QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item) return;
  // The tip goes to every column, so it shows wherever on the row the pointer rests.
  const QString text = QString::fromStdString(tip);
  for (int column = 0; column < GetColumnCount(); ++column) item->setToolTip(column, text);
}

std::string CUrlListView::GetItemText(int nItem, int nSubItem) const {
  const QTreeWidgetItem* item = topLevelItem(nItem);
  // A missing row or column gives an empty string.
  if (!item || nSubItem < 0 || nSubItem >= GetColumnCount()) return {};
  return CellBytes(item, nSubItem).toStdString();
}

void CUrlListView::SetItemData(int nItem, int64_t data) {
  if (nItem >= 0 && nItem < m_Rows.Size()) m_Rows.Set(nItem, data);
}

int64_t CUrlListView::GetItemData(int nItem) const {
  // Out-of-range rows read as 0, the same value a new row starts with.
  return nItem >= 0 && nItem < m_Rows.Size() ? m_Rows.At(nItem) : 0;
}

void CUrlListView::DeleteItem(int nItem) {
  if (nItem < 0 || nItem >= topLevelItemCount()) return;
  // The data slot is erased together with the row, so the indices stay in step.
  m_Rows.Erase(nItem);
  delete takeTopLevelItem(nItem);
}

void CUrlListView::DeleteAllItems() {
  m_Rows.Clear();
  clear();
}

int CUrlListView::FindItemByData(int64_t data) const { return m_Rows.Find(data); }

void CUrlListView::RowsReordered(const std::vector<int>& order) {
  std::vector<int64_t> data;
  data.reserve(order.size());
  // order[i] names the old row that is now at position i; e.g. order {2,0,1} over data {a,b,c}
  // leaves {c,a,b}.
  for (int row : order) data.push_back(m_Rows.At(row));
  m_Rows.Assign(data);
}

// A cell's text changes several hundred times a second while pictures stream
// in. The tree view would look the row up among all rows and measure row 0
// again for each change; the job list is flat and every row one line high,
// so the changed rows' place on screen follows from the top visible row.
void CUrlListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // While accessibility is active, the base class handles every change, so assistive tools still
  // learn of each one.
  if (QAccessible::isActive()) {
    CMultiColumnSortListView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  // Nothing is painted while a layout is pending, for a change to the byte role alone (the text
  // change that follows repaints), for a child index, or while the view is hidden.
  if (m_bLayoutPending || roles == QList<int>{kBytesRole} || !topLeft.isValid() || topLeft.parent().isValid() ||
      !isVisible())
    return;
  // The row at the viewport's top-left corner anchors the computation; with no row there, the
  // whole viewport is repainted.
  const QModelIndex top = indexAt(QPoint(0, 0));
  if (!top.isValid()) {
    viewport()->update();
    return;
  }
  const QRect first = visualRect(top.siblingAtColumn(0));
  const int height = first.height();
  // All rows share one height, so the band starts at the top row's y plus the row distance times
  // the height; e.g. top row 10 at y -5, height 18 and changed rows 12–13 give y 31 and height 36.
  const QRect changed(0, first.top() + (topLeft.row() - top.row()) * height, viewport()->width(),
                      (bottomRight.row() - topLeft.row() + 1) * height);
  if (changed.intersects(viewport()->rect())) viewport()->update(changed);
}

void CUrlListView::doItemsLayout() {
  // The flag is cleared before the base class lays out, so later changes repaint by band again.
  m_bLayoutPending = false;
  CMultiColumnSortListView::doItemsLayout();
}

int CUrlListView::GetFirstSelectedItem() const {
  // The smallest top row among the top-level ranges is the first selected row; with no selection
  // the result is -1.
  int first = INT_MAX;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    if (!range.parent().isValid()) first = std::min(first, range.top());
  return first == INT_MAX ? -1 : first;
}

void CUrlListView::SelectItem(int nItem) {
  QTreeWidgetItem* item = topLevelItem(nItem);
  if (!item) return;
  // The row becomes current and is added to the selection; rows selected before stay selected.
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
  // An image number outside the icon array gives an empty icon.
  if (nImage < 0 || nImage >= kRowImageCount) return {};
  return m_RowIcons[static_cast<size_t>(nImage)];
}

// The column that holds the file name in each category; -1 where the category has none, e.g.
// CAT_LINKS.
int CUrlListView::FileColumn(int category) {
  switch (category) {
    case CAT_DOWNLOAD: return 0;
    case CAT_DOWNLOADED_TODAY:
    case CAT_DOWNLOADED_DAY: return 1;
    case CAT_ERROR_TODAY:
    case CAT_ERROR_DAY: return 2;
    default: return -1;
  }
}

int CUrlListView::UrlColumn(int category) {
  switch (category) {
    case CAT_DOWNLOAD:
    case CAT_DOWNLOADED_TODAY:
    case CAT_DOWNLOADED_DAY: return 2;
    case CAT_ERROR_TODAY:
    case CAT_ERROR_DAY: return 3;
    case CAT_LINKS: return 0;
    default: return -1;
  }
}

bool CUrlListView::SelectedCell(int nCol, std::string& text) const {
  const int row = GetFirstSelectedItem();
  // Fails when no row is selected or the category lacks the column (-1), and then leaves text
  // untouched.
  if (row < 0 || nCol < 0) return false;
  text = GetItemText(row, nCol);
  return true;
}

void CUrlListView::OnListCommand(int id) {
  // With no row selected, no command acts, including the forwarded ones.
  if (GetFirstSelectedItem() < 0) return;
  std::string text;
  switch (id) {
    case ID_COPY_FILENAME:
      // The column depends on g_nCategory; e.g. Copy filename reads column 1 in the downloaded
      // categories.
      if (SelectedCell(FileColumn(g_nCategory), text)) CopyToClipboard(text);
      break;
    case ID_COPY_URL:
      if (SelectedCell(UrlColumn(g_nCategory), text)) CopyToClipboard(text);
      break;
    case ID_OPEN_URL:
      if (SelectedCell(UrlColumn(g_nCategory), text))
        if (const QUrl url = WebAddressUrl(text); !url.isEmpty()) QDesktopServices::openUrl(url);
      break;
    case ID_OPEN_PICTURE:
      if (SelectedCell(FileColumn(g_nCategory), text))
        if (const QUrl url = LocalFileUrl(text); !url.isEmpty()) QDesktopServices::openUrl(url);
      break;
    case ID_EXPLORE_FOLDER:
      if (SelectedCell(FileColumn(g_nCategory), text))
        if (const QUrl url = LocalFileUrl(FolderOf(text)); !url.isEmpty()) QDesktopServices::openUrl(url);
      break;
    case ID_STRAT_DOWNLOAD:
      // The item commands are passed on through commandRequested as their general counterparts.
      emit commandRequested(ID_START_DOWNLOAD);
      break;
    case ID_ITEM_PAUSE_DOWNLOAD:
      emit commandRequested(ID_PAUSE_DOWNLOAD);
      break;
    case ID_DELETE_ITEM:
      emit commandRequested(ID_DELETE);
      break;
    default:
      break;
  }
}

void CUrlListView::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu = LoadJobListMenu(this);
  // Without a selection, the menu is shown as loaded, without the changes EnableJobListMenu makes
  // for the category.
  if (GetFirstSelectedItem() >= 0) EnableJobListMenu(*menu, g_nCategory);
  if (const QAction* chosen = menu->exec(event->globalPos())) OnListCommand(chosen->data().toInt());
  event->accept();
}

void CUrlListView::keyPressEvent(QKeyEvent* event) {
  // Delete requests removal and still goes on to the base handling.
  if (event->key() == Qt::Key_Delete) emit commandRequested(ID_DELETE);
  // The desktop's copy key copies what "Copy URL" copies, in every category.
  if (event->matches(QKeySequence::Copy)) {
    OnListCommand(ID_COPY_URL);
    return;
  }
  CMultiColumnSortListView::keyPressEvent(event);
}

void CUrlListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // In the downloaded categories, a double click also opens the selected picture; the base
  // handling runs either way.
  if (g_nCategory == CAT_DOWNLOADED_TODAY || g_nCategory == CAT_DOWNLOADED_DAY) OnListCommand(ID_OPEN_PICTURE);
  CMultiColumnSortListView::mouseDoubleClickEvent(event);
}

void CUrlListView::OnSelectionChanged(const QItemSelection& selected) {
  if (IsReordering()) return;
  // Only the downloaded and link categories preview a row.
  if (g_nCategory != CAT_DOWNLOADED_TODAY && g_nCategory != CAT_DOWNLOADED_DAY && g_nCategory != CAT_LINKS) return;
  // Rows that were selected already are not in `selected`. Of several rows
  // selected at once the last one is previewed: it is what the preview would
  // end up showing after one load per row.
  int row = -1;
  for (const QItemSelectionRange& range : selected)
    if (!range.parent().isValid()) row = range.bottom();
  if (row < 0) return;
  // The text sent for preview is column 1 of that row.
  emit previewRequested(GetItemText(row, 1));
}
