#include "ui/NewDownloadDlg.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings/Settings.h"
#include "resources/ResourceIds.h"
#include "ui/ListBoxEx.h"
#include "ui/NewDownloadPage.h"
#include "ui/TabPageCtrl.h"

CNewDownloadDlg::CNewDownloadDlg(const std::string& picUrl, const std::string& pageUrl, WindowHandle mainWindow,
                                 QWidget* parent)
    : QDialog(parent), m_hMainWindow(mainWindow) {
  setObjectName(QStringLiteral("IDD_NEW_DOWNLOAD"));
  setWindowTitle(QStringLiteral("Download New Pictures"));

  m_pTab = new CTabPageCtrl(this);
  m_pTab->setObjectName(QStringLiteral("IDC_TAB"));
  m_pShowWin = new QCheckBox(QStringLiteral("Show the window when draging"), this);
  m_pShowWin->setObjectName(QStringLiteral("IDC_SHOW_WIN"));
  m_pOk = new QPushButton(QStringLiteral("OK"), this);
  m_pOk->setObjectName(QStringLiteral("IDOK"));
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_pCancel->setObjectName(QStringLiteral("IDCANCEL"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_pShowWin);
  buttons->addStretch(1);
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pTab, 1);
  layout->addLayout(buttons);

  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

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
