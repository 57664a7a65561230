#pragma once
// The Options dialog: the display and window settings on two tab pages,
// "General" and "Show pics". OK sets and writes every setting of both pages;
// Cancel changes nothing.
#include "ui/TabDialog.h"

class CGeneralPage;
class CShowPicsPage;

class COptionsDlg : public CTabDialog {
  Q_OBJECT
 public:
  explicit COptionsDlg(QWidget* parent = nullptr);

  CGeneralPage* GeneralPage() const { return m_pGeneral; }
  CShowPicsPage* ShowPicsPage() const { return m_pShowPics; }

  void accept() override;

 private:
  CGeneralPage* m_pGeneral;
  CShowPicsPage* m_pShowPics;
};
