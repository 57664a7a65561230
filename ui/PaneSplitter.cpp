/*
 * A QSplitter that frames each added pane, lets only the last pane stretch, and places the first
 * pane once from a size or share given in advance. The first resize with a non-zero extent and at
 * least two panes sets the sizes and m_bSized, so later resizes keep the user's layout. Calling
 * either setter clears m_bSized, so the next resize places the first pane again.
 */
#include "ui/PaneSplitter.h"

#include <QFrame>
#include <QResizeEvent>

#include <algorithm>

CPaneSplitter::CPaneSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setHandleWidth(kBarWidth);
  setChildrenCollapsible(false);
  setFrameShape(QFrame::NoFrame);
  setOpaqueResize(true);
}

void CPaneSplitter::AddPane(QWidget* pane) {
  if (auto* frame = qobject_cast<QFrame*>(pane); frame && !qobject_cast<QSplitter*>(pane)) {
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(1);
  }
  addWidget(pane);
  // Every pane but the last keeps its size when the window is resized.
  for (int i = 0; i < count(); ++i) setStretchFactor(i, i == count() - 1 ? 1 : 0);
}

void CPaneSplitter::SetInitialSize(int pixels) {
  m_nInitialSize = pixels;
  m_nInitialPercent = -1;
  m_bSized = false;
}

void CPaneSplitter::SetInitialShare(int percent) {
  m_nInitialPercent = std::clamp(percent, 0, 100);
  m_nInitialSize = -1;
  m_bSized = false;
}

void CPaneSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  if (m_bSized || (m_nInitialSize < 0 && m_nInitialPercent < 0) || count() < 2) return;
  const int extent = orientation() == Qt::Horizontal ? event->size().width() : event->size().height();
  if (extent <= 0) return;
  m_bSized = true;
  const int room = std::max(0, extent - handleWidth() * (count() - 1));
  // For example, a horizontal splitter 800 wide with three panes and a 25% share has room 800 − 2
  // × 5 = 790 and a first pane of 197. The sizes become [197, 0, 593].
  const int first = m_nInitialPercent >= 0 ? room * m_nInitialPercent / 100 : m_nInitialSize;
  // QSplitter scales sizes it is given to its current extent, so give it the whole extent.
  QList<int> sizes(count(), 0);
  sizes[0] = std::min(first, extent);
  sizes[count() - 1] = std::max(0, extent - sizes[0] - handleWidth() * (count() - 1));
  setSizes(sizes);
}
