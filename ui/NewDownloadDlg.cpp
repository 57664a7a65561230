#include "ui/NewDownloadDlg.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "settings/Settings.h"
#include "resources/ResourceIds.h"
#include "ui/ListBoxEx.h"
#include "ui/NewDownloadPage.h"
#include "ui/TabPageCtrl.h"

CNewDownloadDlg::CNewDownloadDlg(const std::string& picUrl, const std::string& pageUrl, WindowHandle mainWindow,
                                 QWidget* parent)
    : CTabDialog(QStringLiteral("IDD_NEW_DOWNLOAD"), QStringLiteral("Download New Pictures"), parent),
      m_hMainWindow(mainWindow) {
  m_pShowWin = new QCheckBox(QStringLiteral("Show the window when draging"), this);
  m_pShowWin->setObjectName(QStringLiteral("IDC_SHOW_WIN"));
  AddToButtonRow(m_pShowWin);

  m_pShowWin->setChecked(g_bShowWin != 0);
  m_pPage = new CNewDownloadPage(picUrl, pageUrl, m_pTab);
  m_pTab->AddPage(QStringLiteral("Settings"), m_pPage, IDD_NEW_DOWNLOAD_PAGE);
  m_pTab->Create();

  // The keyboard walks the page first, then the switch and the buttons; the
  // picture address has the focus when the dialog opens.
  setTabOrder(m_pTab->TabBar(), m_pPage->PicUrlEdit());
  QWidget* lastOfPage = m_pPage->ExcludeList();
  setTabOrder(lastOfPage, m_pShowWin);
  setTabOrder(m_pShowWin, m_pOk);
  setTabOrder(m_pOk, m_pCancel);
  m_pPage->PicUrlEdit()->setFocus(Qt::OtherFocusReason);

  // About as wide as the dialog was drawn (308 dialog units), as tall as the
  // layout wants; the lists take whatever the user adds by resizing.
  const QFontMetrics fm(font());
  resize(std::max(308 * fm.averageCharWidth() / 4, sizeHint().width()), sizeHint().height());
}

void CNewDownloadDlg::accept() {
  if (!m_pPage->SubmitAddresses(m_hMainWindow)) return;
  if (!m_pPage->SaveDownloadSettings()) return;
  g_bShowWin = m_pShowWin->isChecked() ? 1 : 0;
  WriteSetting("Download", "ShowWin", static_cast<uint32_t>(g_bShowWin));
  QDialog::accept();
}
