/*
 * Swallows Enter, Return and Escape inside a page and stacks the page's controls vertically.
 */
#include "ui/TabPage.h"

#include <QKeyEvent>
#include <QVBoxLayout>

void CTabPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CTabPage::StackControls(std::initializer_list<QWidget*> controls) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  for (QWidget* control : controls) layout->addWidget(control);
  // The stretch takes the leftover height, so the controls stay packed at the top.
  layout->addStretch(1);
}
