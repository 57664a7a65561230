#pragma once
// The "Show pics" page of the Options dialog: how the preview fits a picture.
#include "ui/TabPage.h"

class QRadioButton;

class CShowPicsPage : public CTabPage {
  Q_OBJECT
 public:
  explicit CShowPicsPage(QWidget* parent = nullptr);

  // Sets the display mode from the checked button and writes its key.
  void SaveSettings();

  QRadioButton* FullViewButton() const { return m_pFullView; }
  QRadioButton* ProportionalButton() const { return m_pProportional; }

 private:
  QRadioButton* m_pFullView;
  QRadioButton* m_pProportional;
};
