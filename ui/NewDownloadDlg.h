#pragma once
// The New Download dialog: one picture address or one page address to grab,
// and the download settings. Confirming hands the address to the main window
// and writes the settings; Cancel changes nothing.
#include <string>

#include "platform/WindowMessage.h"
#include "ui/TabDialog.h"

class QCheckBox;
class CNewDownloadPage;

class CNewDownloadDlg : public CTabDialog {
  Q_OBJECT
 public:
  CNewDownloadDlg(const std::string& picUrl, const std::string& pageUrl, WindowHandle mainWindow,
                  QWidget* parent = nullptr);

  CNewDownloadPage* Page() const { return m_pPage; }

  // OK: posts the address, writes the settings; stays open when either step fails.
  void accept() override;

 private:
  WindowHandle m_hMainWindow;
  CNewDownloadPage* m_pPage;
  QCheckBox* m_pShowWin;
};
