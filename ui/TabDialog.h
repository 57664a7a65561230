#pragma once
// A dialog of tab pages: a CTabPageCtrl above a row that ends in "OK" (the
// default button) and "Cancel".
#include <QDialog>

class QHBoxLayout;
class QPushButton;
class CTabPageCtrl;

class CTabDialog : public QDialog {
  Q_OBJECT
 public:
  CTabPageCtrl* TabCtrl() const { return m_pTab; }
  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* CancelButton() const { return m_pCancel; }

 protected:
  // name: the dialog's resource name; title: its caption.
  CTabDialog(const QString& name, const QString& title, QWidget* parent);

  // Puts a control at the start of the button row.
  void AddToButtonRow(QWidget* control);

  CTabPageCtrl* m_pTab;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;

 private:
  QHBoxLayout* m_pButtonRow;
};
