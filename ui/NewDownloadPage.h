#pragma once
// The "Settings" page of the New Download dialog: the picture and page
// addresses, the output folders, the size limits and the two keyword lists.
#include <string>

#include "platform/WindowMessage.h"
#include "ui/TabPage.h"

class QComboBox;
class QLineEdit;
class CIconButton;
class CListBoxEx;
class CNumberEdit;

class CNewDownloadPage : public CTabPage {
  Q_OBJECT
 public:
  CNewDownloadPage(const std::string& picUrl, const std::string& pageUrl, QWidget* parent = nullptr);

  // Hands the picture address (or else the page address) to the main window.
  // False, with the offending field selected and focused, when the address
  // cannot be used; both empty succeeds without posting anything.
  bool SubmitAddresses(WindowHandle mainWindow);
  // Writes the size and dimension limits, the output folders and the keyword
  // lists. False, after telling the user, when a maximum is below its minimum.
  bool SaveDownloadSettings();

  // Shows the folder chooser and takes the folder chosen (nothing on cancel).
  void BrowseOutputFolder();
  // What happens to the "Save to:" list with a folder chosen in the chooser
  // (an empty path: the choice had no file-system path).
  void UseChosenFolder(const QString& path);
  // Moves the chosen item of "Save to:" to the top and selects it.
  void ChooseOutputFolder(int index);

  QLineEdit* PicUrlEdit() const { return m_pPicUrl; }
  QLineEdit* FromPageEdit() const { return m_pFromPage; }
  QComboBox* SaveToList() const { return m_pSaveTo; }
  CNumberEdit* MinSizeEdit() const { return m_pMinSize; }
  CNumberEdit* MaxSizeEdit() const { return m_pMaxSize; }
  CNumberEdit* MinWidthEdit() const { return m_pMinWidth; }
  CNumberEdit* MinHeightEdit() const { return m_pMinHeight; }
  CNumberEdit* MaxWidthEdit() const { return m_pMaxWidth; }
  CNumberEdit* MaxHeightEdit() const { return m_pMaxHeight; }
  CListBoxEx* IncludeList() const { return m_pIncludeList; }
  CListBoxEx* ExcludeList() const { return m_pExcludeList; }

 private:
  void FillKeywordList(CListBoxEx* list, const std::string& fileName);
  static void SelectAndFocus(QLineEdit* edit);
  // The dimension limits: false, after telling the user, when a maximum (not
  // 0, which is none) is below its minimum; else sets and writes them.
  bool SaveDimensionLimits();

  QLineEdit* m_pPicUrl;
  QLineEdit* m_pFromPage;
  QComboBox* m_pSaveTo;
  CIconButton* m_pBrowse;
  CNumberEdit* m_pMinSize;
  CNumberEdit* m_pMaxSize;
  CNumberEdit* m_pMinWidth;
  CNumberEdit* m_pMinHeight;
  CNumberEdit* m_pMaxWidth;
  CNumberEdit* m_pMaxHeight;
  CListBoxEx* m_pIncludeList;
  CIconButton* m_pIncludeAdd;
  CIconButton* m_pIncludeDelete;
  CListBoxEx* m_pExcludeList;
  CIconButton* m_pExcludeAdd;
  CIconButton* m_pExcludeDelete;
};
