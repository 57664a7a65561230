#include "ui/OptionsDlg.h"

#include <QFontMetrics>
#include <algorithm>

#include "resources/ResourceIds.h"
#include "ui/GeneralPage.h"
#include "ui/ShowPicsPage.h"
#include "ui/TabPageCtrl.h"

COptionsDlg::COptionsDlg(QWidget* parent)
    : CTabDialog(QStringLiteral("IDD_OPTIONS"), QStringLiteral("Options"), parent) {
  // Each page shows the settings in force as it is made; "General" is shown first.
  m_pGeneral = new CGeneralPage(m_pTab);
  m_pShowPics = new CShowPicsPage(m_pTab);
  m_pTab->AddPage(QStringLiteral("General"), m_pGeneral, IDD_GENERAL_PAGE);
  m_pTab->AddPage(QStringLiteral("Show pics"), m_pShowPics, IDD_SHOW_PICS_PAGE);
  m_pTab->Create();

  // About as large as the dialog was drawn (268 x 179 dialog units).
  const QFontMetrics fm(font());
  resize(std::max(268 * fm.averageCharWidth() / 4, sizeHint().width()),
         std::max(179 * fm.height() / 8, sizeHint().height()));
}

void COptionsDlg::accept() {
  m_pShowPics->SaveSettings();
  m_pGeneral->SaveSettings();
  QDialog::accept();
}
