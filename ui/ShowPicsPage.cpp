#include "ui/ShowPicsPage.h"

#include <QRadioButton>

#include "settings/Settings.h"

CShowPicsPage::CShowPicsPage(QWidget* parent) : CTabPage(parent) {
  setObjectName(QStringLiteral("IDD_SHOW_PICS_PAGE"));
  // Both buttons have this page as parent: they form one group.
  m_pFullView = new QRadioButton(QStringLiteral("Show pictures in full view."), this);
  m_pFullView->setObjectName(QStringLiteral("IDC_FULL_SHOW"));
  m_pProportional =
      new QRadioButton(QStringLiteral("Show pictures according to orginal\nlong wide proportion."), this);
  m_pProportional->setObjectName(QStringLiteral("IDC_PROPORTIONAL_SHOW"));

  StackControls({m_pFullView, m_pProportional});

  (g_bFullShow ? m_pFullView : m_pProportional)->setChecked(true);
}

void CShowPicsPage::SaveSettings() {
  // The preview takes the new mode at its next paint.
  g_bFullShow = m_pFullView->isChecked() ? 1 : 0;
  WriteSetting("Showpic", "FullShow", static_cast<uint32_t>(g_bFullShow));
}
