#pragma once
// A dialog page shown in a CTabPageCtrl. Enter and Escape stop at the page:
// they must not confirm or cancel the dialog while the user works in it.
#include <QWidget>
#include <initializer_list>

class CTabPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 protected:
  // Lays the page's controls out one under the other, the free room below them.
  void StackControls(std::initializer_list<QWidget*> controls);
  void keyPressEvent(QKeyEvent* event) override;
};
