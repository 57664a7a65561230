/*
 * Paints a flat tool button by hand instead of through the style. The background uses the
 * palette's button colour, lightened by HoverColor while enterEvent and leaveEvent keep m_bHover
 * set. A one-pixel raised or sunken edge appears while the button is hovered or pressed, then
 * comes the icon or fallback text and a focus frame. The constructor decides once whether an icon
 * is set, and sizeHint and paintEvent branch on that.
 */
#include "ui/IconButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

CIconButton::CIconButton(const QIcon& icon, const QString& toolTip, const QString& fallbackText, QWidget* parent)
    : QToolButton(parent) {
  // An icon with no 16×16 picture is never set, so icon() stays null and both sizeHint and
  // paintEvent fall back to the text.
  if (!icon.pixmap(16, 16).isNull())
    setIcon(icon);
  else
    setText(fallbackText);
  setIconSize(QSize(16, 16));
  setToolTip(toolTip);
  setAutoRaise(true);
  // A click takes the focus, as with any push button: a keyword still being
  // edited is committed before the button acts.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

QColor CIconButton::HoverColor(const QColor& base) {
  // Each channel is raised and clamped on its own, and alpha is kept: (240, 100, 0) becomes (255,
  // 130, 30).
  return QColor(std::min(base.red() + 30, 255), std::min(base.green() + 30, 255), std::min(base.blue() + 30, 255),
                base.alpha());
}

QColor CIconButton::BackgroundColor() const {
  const QColor base = palette().color(QPalette::Button);
  return m_bHover ? HoverColor(base) : base;
}

QSize CIconButton::sizeHint() const {
  // The square side is the taller of the icon size and a text line, plus 8; a font height of 15
  // gives 23.
  const int side = std::max(iconSize().height(), fontMetrics().height()) + 8;
  // Only a text button can grow wider than it is tall, to its text advance plus 8; an icon button
  // stays square.
  const int textWidth = icon().isNull() ? fontMetrics().horizontalAdvance(text()) + 8 : 0;
  return QSize(std::max(side, textWidth), side);
}

void CIconButton::enterEvent(QEnterEvent* event) {
  m_bHover = true;
  // The background colour depends on m_bHover, so the button must repaint on every change.
  update();
  QToolButton::enterEvent(event);
}

void CIconButton::leaveEvent(QEvent* event) {
  m_bHover = false;
  update();
  QToolButton::leaveEvent(event);
}

void CIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, BackgroundColor());

  // A checked button is drawn like a held-down one.
  const bool pressed = isDown() || isChecked();
  if (pressed || m_bHover) {
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // When pressed, light and dark swap, putting the dark line on the top and left so the edge
    // looks sunken; when only hovered it looks raised.
    painter.setPen(pressed ? dark : light);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pressed ? light : dark);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }

  // The content moves one pixel down and right while pressed.
  const QPoint shift = pressed ? QPoint(1, 1) : QPoint(0, 0);
  if (!icon().isNull()) {
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pm = icon().pixmap(iconSize(), devicePixelRatio(), mode);
    // The pixmap is sized in device pixels, so centring uses its logical size to place it right on
    // high-density screens.
    const QSize logical = pm.deviceIndependentSize().toSize();
    painter.drawPixmap(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, logical, r).topLeft() + shift, pm);
  } else {
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(r.translated(shift), Qt::AlignCenter, text());
  }

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = r.adjusted(2, 2, -2, -2);
    // The focus frame is told the current background, hover colour included.
    focus.backgroundColor = BackgroundColor();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}
