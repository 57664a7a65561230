#pragma once
// A dialog page shown in a CTabPageCtrl. Enter and Escape stop at the page:
// they must not confirm or cancel the dialog while the user works in it.
#include <QWidget>

class CTabPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
