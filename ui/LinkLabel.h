#pragma once
// A static text shown and acting as a link: blue and underlined, a hand
// cursor over it, and a left click on the text itself opens its address with
// the desktop's default handler.
#include <QFont>
#include <QLabel>
#include <QString>

class CLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLinkLabel(const QString& text, QWidget* parent = nullptr);

  void SetUrl(const QString& url) { m_strUrl = url; }
  const QString& Url() const { return m_strUrl; }
  // The text's extent in the link font: only a press inside it opens the address.
  QSize TextSize() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QFont LinkFont() const;

  QString m_strUrl;
};
