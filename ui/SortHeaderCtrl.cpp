/*
 * Turns a click on a column title into sortRequested, carrying the column and whether Ctrl was
 * down, and keeps sort arrows as the header model's decoration data for each section.
 * mouseReleaseEvent stores the modifiers before the base handling emits sectionClicked, so the
 * constructor's lambda reads the click's own state. SortArrow tells up from down by comparing
 * pixmap cache keys, so it only recognises the two pixmaps loaded here.
 */
#include "ui/SortHeaderCtrl.h"

#include <QMouseEvent>
#include <QStyleOptionHeader>

#include "resources/ResourceIds.h"
#include "ui/ResourceIcons.h"

namespace {

constexpr QSize kArrowSize(9, 9);

}  // namespace

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      m_bmpUp(ResourceBitmap(IDB_SORT_ASCENDING, kArrowSize)),
      m_bmpDown(ResourceBitmap(IDB_SORT_DESCENDING, kArrowSize)) {
  setSectionsClickable(true);
  setHighlightSections(false);
  // The built-in indicator stays off, so the only sign of a direction is the arrow pixmap set as
  // decoration.
  setSortIndicatorShown(false);
  // The click's own modifiers decide, not the keyboard's state when the signal arrives.
  connect(this, &QHeaderView::sectionClicked, this,
          [this](int section) { emit sortRequested(section, m_ClickModifiers.testFlag(Qt::ControlModifier)); });
}

void CSortHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  m_ClickModifiers = event->modifiers();
  QHeaderView::mouseReleaseEvent(event);
}

void CSortHeaderCtrl::SetSortArrow(int nCol, bool bAscending) {
  if (!model() || nCol < 0 || nCol >= count()) return;
  model()->setHeaderData(nCol, Qt::Horizontal, QVariant::fromValue(bAscending ? m_bmpUp : m_bmpDown),
                         Qt::DecorationRole);
}

void CSortHeaderCtrl::ClearSortArrow(int nCol) {
  if (!model() || nCol < 0 || nCol >= count()) return;
  model()->setHeaderData(nCol, Qt::Horizontal, QVariant(), Qt::DecorationRole);
}

void CSortHeaderCtrl::ClearAllSortArrows() {
  for (int c = 0; c < count(); ++c) ClearSortArrow(c);
}

int CSortHeaderCtrl::SortArrow(int nCol) const {
  if (!model() || nCol < 0 || nCol >= count()) return 0;
  const QVariant shown = model()->headerData(nCol, Qt::Horizontal, Qt::DecorationRole);
  if (!shown.isValid()) return 0;
  // A pixmap read back from the variant shares the stored pixmap's data and so has the same cache
  // key; e.g. after SetSortArrow(2, false), column 2 yields m_bmpDown's key and the result is -1.
  const qint64 key = shown.value<QPixmap>().cacheKey();
  return key == m_bmpUp.cacheKey() ? 1 : key == m_bmpDown.cacheKey() ? -1 : 0;
}

int CSortHeaderCtrl::TitleWidth(const QString& title) const {
  QStyleOptionHeader option;
  initStyleOption(&option);
  // Measured as the header measures a section's contents: in bold, as a highlighted title would show.
  QFont bold = font();
  bold.setBold(true);
  option.fontMetrics = QFontMetrics(bold);
  option.text = title;
  option.icon = QIcon(m_bmpUp);
  return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).width();
}
