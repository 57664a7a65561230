/*
 * Draws its text itself instead of through QLabel. Size hints, painting and hit-testing all use
 * the same LinkFont metrics, and a click counts only inside TextSize measured from the widget's
 * top-left corner.
 */
#include "ui/LinkLabel.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

QFont CLinkLabel::LinkFont() const {
  // The dialog's font, underlined.
  QFont font = parentWidget() ? parentWidget()->font() : this->font();
  font.setUnderline(true);
  return font;
}

QSize CLinkLabel::TextSize() const {
  const QFontMetrics fm(LinkFont());
  return QSize(fm.horizontalAdvance(text()), fm.height());
}

QSize CLinkLabel::sizeHint() const { return TextSize(); }

QSize CLinkLabel::minimumSizeHint() const { return TextSize(); }

void CLinkLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(LinkFont());
  painter.setPen(QColor(0, 0, 255));
  const QFontMetrics fm(painter.font());
  // Putting the baseline at the ascent starts the text at the top edge, in the same box
  // mousePressEvent tests.
  painter.drawText(QPoint(0, fm.ascent()), text());
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QSize extent = TextSize();
  // Text measuring 80×15 accepts x from 0 to 79 and y from 0 to 14; a press elsewhere in a wider
  // label opens nothing.
  if (event->button() == Qt::LeftButton && at.x() >= 0 && at.x() < extent.width() && at.y() >= 0 &&
      at.y() < extent.height())
    QDesktopServices::openUrl(QUrl(m_strUrl));
  // The base handler runs for every press, inside the text or not.
  QLabel::mousePressEvent(event);
}
