#pragma once
// The Select URL dialog: the addresses of a hand-off file, newest last line
// first, each with a check box. OK turns the ticked ones into work: picture
// addresses into picture tasks (taken without the keyword filter), page
// addresses into the crawl queue. A picture carries the page it was grabbed
// from when the hand-off's side file names it. At most HANDOFF_LINES_MAX rows.
#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowMessage.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CSelectUrlDlg : public QDialog {
  Q_OBJECT
 public:
  // Reads (and so deletes) the hand-off file at handoffPath at once.
  // kind: HANDOFF_LINKS or HANDOFF_PICTURES; mainWindow receives the work.
  CSelectUrlDlg(int kind, const std::string& handoffPath, WindowHandle mainWindow, QWidget* parent = nullptr);

  QTreeWidget* List() const { return m_listUrls; }
  // The rows' texts from the top, as the file held them.
  std::vector<std::string> RowTexts() const;
  bool IsRowChecked(int row) const;
  // False for a row that cannot become the work it names (a picture address
  // too long for a task): it can never be ticked.
  bool IsRowCheckable(int row) const;

  void OnSelectAll();
  void OnUnSelect();
  void OnMarkHighlight();
  // The column header's click: ascending by text, letter case ignored.
  void SortByText();
  // OK: sends the ticked rows and closes; with no row ticked nothing happens.
  void accept() override;

 private:
  void ListHandoffFile(const std::string& path);
  QTreeWidgetItem* MakeRow(const std::string& text, std::string_view page) const;
  bool IsPictureRow(const std::string& text) const;
  static std::string RowText(const QTreeWidgetItem* item);
  static void SetChecked(QTreeWidgetItem* item, bool checked);

  QTreeWidget* m_listUrls;
  QLabel* m_pLeftOut;
  int m_nKind;
  WindowHandle m_hMainWindow;
};
