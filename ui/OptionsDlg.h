#pragma once
// The Options dialog: the display and window settings on two tab pages,
// "General" and "Show pics". OK sets and writes every setting of both pages;
// Cancel changes nothing.
#include <QDialog>

class QPushButton;
class CGeneralPage;
class CShowPicsPage;
class CTabPageCtrl;

class COptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit COptionsDlg(QWidget* parent = nullptr);

  CTabPageCtrl* TabCtrl() const { return m_pTab; }
  CGeneralPage* GeneralPage() const { return m_pGeneral; }
  CShowPicsPage* ShowPicsPage() const { return m_pShowPics; }
  QPushButton* OkButton() const { return m_pOk; }

  void accept() override;

 private:
  CTabPageCtrl* m_pTab;
  CGeneralPage* m_pGeneral;
  CShowPicsPage* m_pShowPics;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
};
