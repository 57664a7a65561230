#pragma once
// A small flat button showing an icon and a tooltip; its background lightens
// while the mouse is over it.
#include <QColor>
#include <QToolButton>

class CIconButton : public QToolButton {
  Q_OBJECT
 public:
  // fallbackText is shown instead when the icon has no picture.
  CIconButton(const QIcon& icon, const QString& toolTip, const QString& fallbackText, QWidget* parent = nullptr);

  bool IsHovered() const { return m_bHover; }
  // The colour the background is painted in now.
  QColor BackgroundColor() const;
  // Every colour component raised by 30, at most 255.
  static QColor HoverColor(const QColor& base);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_bHover = false;
};
