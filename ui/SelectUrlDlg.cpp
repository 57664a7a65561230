/*
 * Lists the handoff file's addresses with the newest line first. The user ticks rows through check
 * boxes and three bulk buttons, and a header click sorts the list. On OK, each ticked address goes
 * on: a page address to the page queue, a picture address as a picture task to the main window.
 * Each row keeps the exact bytes it was read with, and its page, in item data roles, so what is
 * sent is those bytes and not the shown text.
 */
#include "ui/SelectUrlDlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/AddressRules.h"
#include "engine/PageQueue.h"
#include "files/HandoffFile.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"
#include "settings/Settings.h"

namespace {

// A row keeps the file's bytes; the list shows them as UTF-8 as well as it can.
constexpr int kBytesRole = Qt::UserRole;
// The page the address was grabbed from, as bytes; empty when none is known.
constexpr int kPageRole = Qt::UserRole + 1;
// In pixels.
constexpr int kUrlColumnWidth = 500;

// With autoDefault off, a focused button does not take Enter for itself; only OK, made default
// below, answers it.
QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// kind decides whether every row counts as a picture, and mainWindow receives what accept posts.
CSelectUrlDlg::CSelectUrlDlg(int kind, const std::string& handoffPath, WindowHandle mainWindow, QWidget* parent)
    : QDialog(parent), m_nKind(kind), m_hMainWindow(mainWindow) {
  setObjectName(QStringLiteral("IDD_SELECT_URL"));
  setWindowTitle(QStringLiteral("Select URL"));

  auto* notice = new QLabel(QStringLiteral("Notice: Only selected URL(s) will be added to job list."), this);
  // Shown only when the file held more lines than a list takes.
  m_pLeftOut = new QLabel(this);
  m_pLeftOut->setObjectName(QStringLiteral("IDC_LEFT_OUT"));
  m_pLeftOut->setWordWrap(true);
  m_pLeftOut->hide();
  m_listUrls = new QTreeWidget(this);
  m_listUrls->setObjectName(QStringLiteral("IDC_URL_LIST"));
  m_listUrls->setColumnCount(1);
  m_listUrls->setHeaderLabels({QStringLiteral("Url")});
  m_listUrls->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
  m_listUrls->setColumnWidth(0, kUrlColumnWidth);
  m_listUrls->setRootIsDecorated(false);
  m_listUrls->setUniformRowHeights(true);
  // Highlight and check box are independent; several rows may be highlighted.
  m_listUrls->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_listUrls->setSortingEnabled(false);
  // Built-in sorting is off, so a header click runs SortByText. That always sorts ascending, so no
  // indicator is shown.
  m_listUrls->header()->setSectionsClickable(true);
  m_listUrls->header()->setSortIndicatorShown(false);
  connect(m_listUrls->header(), &QHeaderView::sectionClicked, this, [this] { SortByText(); });

  QPushButton* selectAll = MakeButton(QStringLiteral("Select All"), "IDC_SELECT_ALL", this);
  QPushButton* unselect = MakeButton(QStringLiteral("UnSelect"), "IDC_UNSELECT", this);
  QPushButton* markHighlight = MakeButton(QStringLiteral("Mark Highlight"), "IDC_MARK_HIGHLIGHT", this);
  QPushButton* ok = MakeButton(QStringLiteral("OK"), "IDOK", this);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(QStringLiteral("Cancel"), "IDCANCEL", this);
  connect(selectAll, &QPushButton::clicked, this, &CSelectUrlDlg::OnSelectAll);
  connect(unselect, &QPushButton::clicked, this, &CSelectUrlDlg::OnUnSelect);
  connect(markHighlight, &QPushButton::clicked, this, &CSelectUrlDlg::OnMarkHighlight);
  connect(ok, &QPushButton::clicked, this, &CSelectUrlDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(selectAll);
  buttons->addWidget(unselect);
  buttons->addWidget(markHighlight);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notice);
  layout->addWidget(m_pLeftOut);
  layout->addWidget(m_listUrls, 1);
  layout->addLayout(buttons);

  // About the size it was drawn at: 350 x 203 dialog units.
  const QFontMetrics fm(font());
  // A horizontal dialog unit is a quarter of the average character width and a vertical one an
  // eighth of the line height: 7 and 16 pixels give 612 x 406.
  resize(350 * fm.averageCharWidth() / 4, 203 * fm.height() / 8);

  ListHandoffFile(handoffPath);
}

void CSelectUrlDlg::ListHandoffFile(const std::string& path) {
  // The file goes as soon as it is read, whatever the user then chooses.
  const HandoffList list = ReadHandoffFile(path);
  // The file's last line is the first row. The rows go in at once: one by one,
  // a long list keeps the window busy several times longer.
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(list.lines.size()));
  // i counts down from the last index to 0, so 3 lines become rows 2, 1, 0. PageOf(i) pairs each
  // line with its page by the line's own index.
  for (size_t i = list.lines.size(); i-- > 0;) rows.append(MakeRow(list.lines[i], list.PageOf(i)));
  m_listUrls->insertTopLevelItems(0, rows);
  if (list.leftOut > 0) {
    m_pLeftOut->setText(QStringLiteral("The list held %1 more addresses than the %2 shown; they were left out.")
                            .arg(list.leftOut)
                            .arg(HANDOFF_LINES_MAX));
    m_pLeftOut->show();
  }
}

bool CSelectUrlDlg::IsPictureRow(const std::string& text) const {
  return m_nKind == HANDOFF_PICTURES || IsPictureUrl(text, g_bModernPictures != 0);
}

QTreeWidgetItem* CSelectUrlDlg::MakeRow(const std::string& text, std::string_view page) const {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // fromUtf8 replaces bytes that are not valid UTF-8, so the shown text can differ from the
  // address; RowText returns these bytes instead.
  item->setData(0, kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (!page.empty()) item->setData(0, kPageRole, QByteArray(page.data(), static_cast<qsizetype>(page.size())));
  // Not checkable yet: only an address that passes both checks below gets a box the user can
  // change.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  // Addresses hold 2047 characters: a longer one is refused rather than cut
  // (the file's reader keeps no more of it). A NUL would cut any address short.
  QString refusal;
  if (text.find('\0') != std::string::npos)
    refusal = QStringLiteral("Cannot be taken: the address holds a NUL character");
  else if (text.size() > URL_MAX_LENGTH)
    refusal = QStringLiteral("Cannot be taken: an address holds at most %1 characters").arg(URL_MAX_LENGTH);
  if (refusal.isEmpty()) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  } else {
    item->setToolTip(0, refusal);
    item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
  }
  // Every row gets a check state and so shows a box; on a refused row it stays unchecked, since
  // SetChecked skips such rows.
  item->setCheckState(0, Qt::Unchecked);
  return item;
}

std::string CSelectUrlDlg::RowText(const QTreeWidgetItem* item) { return item->data(0, kBytesRole).toByteArray().toStdString(); }

// The bulk buttons go through here, so they never tick a refused row.
void CSelectUrlDlg::SetChecked(QTreeWidgetItem* item, bool checked) {
  if (item->flags() & Qt::ItemIsUserCheckable) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

std::vector<std::string> CSelectUrlDlg::RowTexts() const {
  std::vector<std::string> texts;
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) texts.push_back(RowText(m_listUrls->topLevelItem(i)));
  return texts;
}

// A row outside the list has no item and counts as unticked.
bool CSelectUrlDlg::IsRowChecked(int row) const {
  const QTreeWidgetItem* item = m_listUrls->topLevelItem(row);
  return item && item->checkState(0) == Qt::Checked;
}

bool CSelectUrlDlg::IsRowCheckable(int row) const {
  const QTreeWidgetItem* item = m_listUrls->topLevelItem(row);
  return item && (item->flags() & Qt::ItemIsUserCheckable);
}

void CSelectUrlDlg::OnSelectAll() {
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) SetChecked(m_listUrls->topLevelItem(i), true);
}

// Inverts the tick of each checkable row rather than clearing it: ticked rows become unticked,
// unticked ones ticked.
void CSelectUrlDlg::OnUnSelect() {
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_listUrls->topLevelItem(i);
    SetChecked(item, item->checkState(0) != Qt::Checked);
  }
}

// Ticks highlighted rows only and never unticks any.
void CSelectUrlDlg::OnMarkHighlight() {
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_listUrls->topLevelItem(i);
    if (item->isSelected()) SetChecked(item, true);
  }
}

void CSelectUrlDlg::SortByText() {
  // Rows equal but for letter case keep their order: each row's index breaks the tie.
  struct Row {
    QTreeWidgetItem* item;
    QByteArray text;
    int index;
    bool selected;
  };
  std::vector<Row> rows;
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_listUrls->topLevelItem(i);
    rows.push_back({item, item->data(0, kBytesRole).toByteArray(), i, item->isSelected()});
  }
  // std::sort is not stable, so the original index settles ties.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const int order = a.text.compare(b.text, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  // Takes the items out without deleting them, so the same items go back in sorted order.
  m_listUrls->invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> sorted;
  sorted.reserve(static_cast<qsizetype>(rows.size()));
  for (const Row& row : rows) sorted.append(row.item);
  m_listUrls->addTopLevelItems(sorted);
  // Highlighting is restored after the re-add, since the items left the view.
  for (const Row& row : rows) row.item->setSelected(row.selected);
}

// With no row ticked, OK leaves the dialog open.
void CSelectUrlDlg::accept() {
  bool ticked = false;
  for (int i = 0; i < m_listUrls->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = m_listUrls->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked) continue;
    ticked = true;
    const std::string text = RowText(item);
    if (!IsPictureRow(text)) {
      g_PageQueue.push_back(text);
      // One queue entry and one message for each page address.
      PostMessageTo(m_hMainWindow, WM_PAGE_QUEUE, 0, 0);
      continue;
    }
    // Taken whatever the keyword lists say (wparam 0); the size limits still apply.
    if (std::unique_ptr<PictureTask> task = MakePictureTask(text)) {
      // Empty when the row had no page, since a missing role gives an empty byte array.
      task->m_strPage = item->data(0, kPageRole).toByteArray().toStdString();
      PostPictureFound(m_hMainWindow, 0, std::move(task));
    }
  }
  // A ticked row that MakePictureTask refused still counts, so the dialog closes although nothing
  // was sent for it.
  if (ticked) QDialog::accept();
}
