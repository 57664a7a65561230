/*
 * Hosts pages under a tab row it places itself, inside a tab-widget frame it paints. AddPage only
 * records pages until Create, which reparents each page to the control, adds its tab and shows
 * page 0; a later AddPage does the same at once. Tab clicks reach ShowPage through TabRow, and
 * ShowPage hides the old page and shows the new one. PlacePages sizes the tab row to its hint and
 * gives every placed page the same PageRect; it runs on resize and on style, font and polish
 * events.
 */
#include "ui/TabPageCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int kTabRowLeft = 2;  // the first tab's left edge in the control
constexpr int kPageGap = 2;     // room left between a page and the control's right and bottom edges
}  // namespace

// The tab row: tells its host when a mouse click has picked a tab. The wheel
// does not move between tabs (it is no click, and the page would not follow).
class CTabPageCtrl::TabRow : public QTabBar {
 public:
  explicit TabRow(CTabPageCtrl* host) : QTabBar(host), m_host(host) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QTabBar::mouseReleaseEvent(event);
    // The base handling runs first, so currentIndex already names the clicked tab when the host
    // reads it; other buttons leave the page alone.
    if (event->button() == Qt::LeftButton) m_host->OnTabClicked();
  }
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  CTabPageCtrl* m_host;
};

CTabPageCtrl::CTabPageCtrl(QWidget* parent) : QWidget(parent), m_tabBar(new TabRow(this)) {
  m_tabBar->setDrawBase(false);
  m_tabBar->setExpanding(false);
  m_tabBar->setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

bool CTabPageCtrl::AddPage(const QString& title, QWidget* page, int resourceId) {
  // A null page, or a seventeenth one, is refused before anything is stored.
  if (!page || PageCount() >= MAX_PAGES) return false;
  m_pages.push_back({title, page, resourceId});
  if (m_bCreated) {
    InsertTab(m_pages.back());
    // The first page added after Create finds no page shown yet, so it is shown.
    if (m_nShown < 0) ShowPage(0);
  }
  updateGeometry();
  return true;
}

void CTabPageCtrl::Create() {
  if (m_bCreated) return;
  m_bCreated = true;
  for (const PageEntry& entry : m_pages) InsertTab(entry);
  if (!m_pages.empty()) ShowPage(0);
  PlacePages();
}

void CTabPageCtrl::InsertTab(const PageEntry& entry) {
  entry.page->setParent(this);
  entry.page->hide();
  m_tabBar->addTab(entry.title);
  m_tabBar->resize(m_tabBar->sizeHint());
  PlacePages();
}

QWidget* CTabPageCtrl::Page(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)].page : nullptr;
}

int CTabPageCtrl::PageResourceId(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)].resourceId : 0;
}

void CTabPageCtrl::ShowPage(int index) {
  // Showing the page already shown, or an index out of range, changes nothing. m_nShown starts at
  // -1, whose Page is null, so the first call hides nothing.
  if (index == m_nShown || !Page(index)) return;
  if (QWidget* old = Page(m_nShown)) old->hide();
  m_nShown = index;
  Page(index)->show();
}

void CTabPageCtrl::OnTabClicked() { ShowPage(m_tabBar->currentIndex()); }

QRect CTabPageCtrl::PageRect() const {
  const QRect firstTab = m_tabBar->count() > 0 ? m_tabBar->tabRect(0).translated(m_tabBar->pos())
                                               : QRect(kTabRowLeft, 0, 0, m_tabBar->sizeHint().height());
  const int left = firstTab.left();
  // The page starts two pixels under the first tab's bottom edge, at that tab's left edge; e.g. a
  // tab bottom of 20 and a control 300 wide give top 22 and right edge 297. With no tab yet, a
  // zero-width rectangle at kTabRowLeft with the row's hinted height is used.
  const int top = firstTab.bottom() + 1 + 1;  // one pixel below the tab's last row
  return QRect(QPoint(left, top), QPoint(width() - 1 - kPageGap, height() - 1 - kPageGap));
}

void CTabPageCtrl::PlacePages() {
  // The row keeps its hinted width but never runs past the control's right edge, and its width
  // never goes below zero in a very narrow control.
  m_tabBar->setGeometry(kTabRowLeft, 0, std::min(m_tabBar->sizeHint().width(), std::max(0, width() - kTabRowLeft)),
                        m_tabBar->sizeHint().height());
  const QRect r = PageRect();
  // Only pages already reparented by InsertTab are placed.
  for (const PageEntry& entry : m_pages)
    if (entry.page->parentWidget() == this) entry.page->setGeometry(r);
}

void CTabPageCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlacePages();
}

bool CTabPageCtrl::event(QEvent* event) {
  // Pages placed before the control was first laid out need placing again
  // once the tab row knows its font and style.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::Polish)
    PlacePages();
  return QWidget::event(event);
}

void CTabPageCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.shape = QTabBar::RoundedNorth;
  frame.tabBarSize = m_tabBar->size();
  frame.tabBarRect = m_tabBar->geometry();
  frame.rightCornerWidgetSize = QSize(0, 0);
  frame.leftCornerWidgetSize = QSize(0, 0);
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  // The frame starts where the tab row ends, less the style's overlap, so the tabs sit on its top
  // edge.
  frame.rect = rect().adjusted(0, std::max(0, m_tabBar->height() - overlap), 0, 0);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

QSize CTabPageCtrl::Frame(const QSize& page) const {
  const int tabHeight = m_tabBar->sizeHint().height();
  // Wide enough for the widest page with its margins, or for the whole tab row if that is wider;
  // e.g. pages 200 wide and a row hint of 250 give max(204, 252) = 252.
  const int width = std::max(kTabRowLeft + page.width() + kPageGap, kTabRowLeft + m_tabBar->sizeHint().width());
  return QSize(width, tabHeight + 1 + page.height() + kPageGap);
}

QSize CTabPageCtrl::sizeHint() const {
  QSize page(0, 0);
  for (const PageEntry& entry : m_pages) page = page.expandedTo(entry.page->sizeHint());
  return Frame(page);
}

QSize CTabPageCtrl::minimumSizeHint() const {
  QSize page(0, 0);
  for (const PageEntry& entry : m_pages) page = page.expandedTo(entry.page->minimumSizeHint());
  return Frame(page);
}
