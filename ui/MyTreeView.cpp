/*
 * Builds the navigation tree of the main window: a root with four categories, where the Downloaded
 * and Error categories get one node per log file of a day found in the log directory. A change of
 * selection is turned into a call on the download engine, chosen by the node's text and, for days,
 * by its parent's text. RemoveItemQuietly uses m_bQuiet to delete a node without that call.
 * InitialWidth measures every node to size the pane, and the Delete key is passed on as a command.
 */
#include "ui/MyTreeView.h"

#include <dirent.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>

#include "engine/DownloadEngine.h"
#include "files/DownloadLog.h"
#include "resources/ResourceIds.h"
#include "ui/ResourceIcons.h"

namespace {

const QString kRootText = QStringLiteral("Corvidane");
const QString kDownloadText = QStringLiteral("Download");
const QString kDownloadedText = QStringLiteral("Downloaded");
const QString kErrorText = QStringLiteral("Error");
const QString kLinksText = QStringLiteral("Links");

// The comparison is exact and case-sensitive, and a name shorter than the suffix never matches.
// For "a.sog" and ".sog", n is 5 and s is 4, so the bytes from offset 1 are compared.
bool EndsWith(const char* name, const char* suffix) {
  const size_t n = std::strlen(name), s = std::strlen(suffix);
  return n >= s && std::memcmp(name + n - s, suffix, s) == 0;
}

}  // namespace

CMyTreeView::CMyTreeView(QWidget* parent) : QTreeWidget(parent) {
  // Entry i becomes the icon that Image(i) returns, so this order has to follow the IMAGE_*
  // indices passed to AddNode.
  static constexpr int kIcons[kImageCount] = {IDR_MAINFRAME,    IDI_TREE_DOWNLOAD, IDI_TREE_DOWNLOADED,
                                              IDI_TREE_ERROR,   IDI_TREE_DAY,      IDI_TREE_LINKS};
  for (int i = 0; i < kImageCount; ++i) m_Images[static_cast<size_t>(i)] = ResourceIcon(kIcons[i]);

  setColumnCount(1);
  setHeaderHidden(true);
  // A name wider than the pane (once the user narrows it) scrolls sideways rather than being cut short.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(16, 16));
  setFocusPolicy(Qt::StrongFocus);
  // A selection stays as visible when another pane has the focus.
  QPalette pal = palette();
  // The inactive highlight colours are copied from the active ones.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);

  connect(this, &QTreeWidget::itemSelectionChanged, this, &CMyTreeView::OnSelectionChanged);
}

int CMyTreeView::InitialWidth() const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // The flags make sizeFromContents count both the text and the icon in a node's width.
  option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.decorationSize = iconSize();
  int widest = 0;
  bool days = false;
  // Every node counts, those under collapsed ones too: a day shows whole once its category is opened.
  for (QTreeWidgetItemIterator it(const_cast<CMyTreeView*>(this)); *it; ++it) {
    const QTreeWidgetItem* item = *it;
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++level;
    days |= level > 1;
    option.text = item->text(0);
    option.icon = item->icon(0);
    // Every level, the first included, is indented by the branch lines.
    const int width = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width() +
                      indentation() * (level + 1);
    widest = std::max(widest, width);
  }
  // An opened category may list more days than the pane has room for: the
  // scroll bar that then shows must not cover their names.
  const int bar = days ? verticalScrollBar()->sizeHint().width() : 0;
  return std::max(kMinimumWidth, widest + 2 * frameWidth() + bar);
}

QTreeWidgetItem* CMyTreeView::AddNode(QTreeWidgetItem* parent, const QString& text, int image) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, text);
  item->setIcon(0, Image(image));
  // The index is kept on the item so that ItemImage can read it back later.
  item->setData(0, kImageRole, image);
  if (parent)
    parent->addChild(item);
  else
    addTopLevelItem(item);
  return item;
}

void CMyTreeView::BuildTree() {
  // The tree is built only once; calling this again while nodes exist does nothing.
  if (topLevelItemCount() > 0) return;
  QTreeWidgetItem* root = AddNode(nullptr, kRootText, IMAGE_APP);
  AddNode(root, kDownloadText, IMAGE_DOWNLOAD);
  QTreeWidgetItem* downloaded = AddNode(root, kDownloadedText, IMAGE_DOWNLOADED);
  QTreeWidgetItem* error = AddNode(root, kErrorText, IMAGE_ERROR);
  AddNode(root, kLinksText, IMAGE_LINKS);
  root->setExpanded(true);
  // Days of successful downloads come from the .sog files and days of errors from the .eog files.
  AddLogDayNodes(downloaded, ".sog");
  AddLogDayNodes(error, ".eog");
}

void CMyTreeView::AddLogDayNodes(QTreeWidgetItem* parent, const char* extension) {
  // The order of the directory listing is kept: the days are not sorted.
  DIR* dir = opendir(g_strLogDir.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!EndsWith(name, extension)) continue;
    // The whole file name, extension included, becomes the node's text; OnSelectionChanged hands
    // that text to the engine.
    AddNode(parent, QString::fromUtf8(name), IMAGE_DAY);
  }
  closedir(dir);
}

QTreeWidgetItem* CMyTreeView::FindCategory(const QString& text) const {
  QTreeWidgetItem* root = Root();
  if (!root) return nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->text(0) == text) return root->child(i);
  return nullptr;
}

QTreeWidgetItem* CMyTreeView::SelectedItem() const {
  const QList<QTreeWidgetItem*> items = selectedItems();
  return items.isEmpty() ? nullptr : items.first();
}

void CMyTreeView::RemoveItemQuietly(QTreeWidgetItem* item) {
  if (!item) return;
  // Deleting a selected node changes the selection. Without this flag, OnSelectionChanged would
  // ask the engine to show something.
  m_bQuiet = true;
  delete item;
  // Nothing is chosen afterwards: the list keeps its category.
  clearSelection();
  setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  m_bQuiet = false;
}

int CMyTreeView::ItemImage(const QTreeWidgetItem* item) {
  return item ? item->data(0, kImageRole).toInt() : -1;
}

QIcon CMyTreeView::Image(int index) const {
  // An index out of range gives a null icon.
  if (index < 0 || index >= kImageCount) return {};
  return m_Images[static_cast<size_t>(index)];
}

void CMyTreeView::OnSelectionChanged() {
  if (m_bQuiet) return;
  const QTreeWidgetItem* item = SelectedItem();
  // Until an engine is set, selecting a node shows nothing.
  if (!item || !m_pEngine) return;
  const QString text = item->text(0);
  // Categories are recognised by their text, and this check comes before the test on the node's
  // parent.
  if (text == kDownloadText) {
    m_pEngine->ShowDownloadList();
  } else if (text == kLinksText) {
    m_pEngine->ShowLinks();
  } else if (text == kDownloadedText) {
    m_pEngine->ShowTodaySuccessLog();
  } else if (text == kErrorText) {
    m_pEngine->ShowTodayErrorLog();
  } else if (text == kRootText) {
    // The root names nothing to show.
  } else if (const QTreeWidgetItem* parent = item->parent()) {
    // A node whose parent is neither Downloaded nor Error calls nothing.
    if (parent->text(0) == kDownloadedText)
      m_pEngine->ShowSuccessLog(text.toStdString());
    else if (parent->text(0) == kErrorText)
      m_pEngine->ShowErrorLog(text.toStdString());
  }
}

void CMyTreeView::keyPressEvent(QKeyEvent* event) {
  // The command is emitted and the key still goes to the base class, so it keeps its usual
  // handling.
  if (event->key() == Qt::Key_Delete) emit commandRequested(ID_DELETE_LOG);
  QTreeWidget::keyPressEvent(event);
}
