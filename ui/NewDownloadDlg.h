#pragma once
// The New Download dialog: one picture address or one page address to grab,
// and the download settings. Confirming hands the address to the main window
// and writes the settings; Cancel changes nothing.
#include <QDialog>
#include <string>

#include "platform/WindowMessage.h"

class QCheckBox;
class QPushButton;
class CNewDownloadPage;
class CTabPageCtrl;

class CNewDownloadDlg : public QDialog {
  Q_OBJECT
 public:
  CNewDownloadDlg(const std::string& picUrl, const std::string& pageUrl, WindowHandle mainWindow,
                  QWidget* parent = nullptr);

  CNewDownloadPage* Page() const { return m_pPage; }
  CTabPageCtrl* TabCtrl() const { return m_pTab; }

  // OK: posts the address, writes the settings; stays open when either step fails.
  void accept() override;

 private:
  WindowHandle m_hMainWindow;
  CTabPageCtrl* m_pTab;
  CNewDownloadPage* m_pPage;
  QCheckBox* m_pShowWin;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
};
