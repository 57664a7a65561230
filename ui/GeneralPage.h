#pragma once
// The "General" page of the Options dialog: how the main window closes and starts.
#include "ui/TabPage.h"

class CNumberEdit;
class QCheckBox;
class QLineEdit;

class CGeneralPage : public CTabPage {
  Q_OBJECT
 public:
  explicit CGeneralPage(QWidget* parent = nullptr);

  // Sets each switch from its check box and writes its key, in the page's order.
  void SaveSettings();

  QCheckBox* MinClickXBox() const { return m_pMinClicX; }
  QCheckBox* MinStartBox() const { return m_pMinStart; }
  QCheckBox* FollowRedirectsBox() const { return m_pFollowRedirects; }
  QCheckBox* ModernPicturesBox() const { return m_pModernPictures; }
  QLineEdit* UserAgentEdit() const { return m_pUserAgent; }
  QCheckBox* LinkedPicturesBox() const { return m_pLinkedPictures; }
  QCheckBox* FolderPerPageBox() const { return m_pFolderPerPage; }
  QCheckBox* SkipDownloadedBox() const { return m_pSkipDownloaded; }
  CNumberEdit* ServerConnectionsEdit() const { return m_pServerConnections; }
  CNumberEdit* ServerDelayEdit() const { return m_pServerDelay; }

 private:
  QCheckBox* m_pMinClicX;
  QCheckBox* m_pMinStart;
  QCheckBox* m_pFollowRedirects;
  QCheckBox* m_pModernPictures;
  QLineEdit* m_pUserAgent;
  QCheckBox* m_pLinkedPictures;
  QCheckBox* m_pFolderPerPage;
  QCheckBox* m_pSkipDownloaded;
  CNumberEdit* m_pServerConnections;
  CNumberEdit* m_pServerDelay;
};
