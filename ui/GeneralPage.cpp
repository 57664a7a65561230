#include "ui/GeneralPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "net/UserAgent.h"
#include "settings/Settings.h"

CGeneralPage::CGeneralPage(QWidget* parent) : CTabPage(parent) {
  setObjectName(QStringLiteral("IDD_GENERAL_PAGE"));
  m_pMinClicX = new QCheckBox(QStringLiteral("Minimize main window on click X"), this);
  m_pMinClicX->setObjectName(QStringLiteral("IDC_MIN_CLICK_X"));
  m_pMinStart = new QCheckBox(QStringLiteral("Start main window minimized"), this);
  m_pMinStart->setObjectName(QStringLiteral("IDC_MIN_START"));
  m_pFollowRedirects = new QCheckBox(QStringLiteral("Follow redirections"), this);
  m_pFollowRedirects->setObjectName(QStringLiteral("IDC_FOLLOW_REDIRECTS"));
  m_pModernPictures = new QCheckBox(QStringLiteral("Find pictures of modern pages (srcset, lazy loading)"), this);
  m_pModernPictures->setObjectName(QStringLiteral("IDC_MODERN_PICTURES"));

  // Empty stands for Corvidane's own agent, shown greyed in the field.
  auto* agentLabel = new QLabel(QStringLiteral("User-Agent of modern requests (empty: Corvidane's own)"), this);
  m_pUserAgent = new QLineEdit(this);
  m_pUserAgent->setObjectName(QStringLiteral("IDC_USER_AGENT"));
  m_pUserAgent->setPlaceholderText(QString::fromStdString(DefaultUserAgent()));
  m_pUserAgent->setMaxLength(static_cast<int>(USER_AGENT_MAX_BYTES));
  agentLabel->setBuddy(m_pUserAgent);

  StackControls({m_pMinClicX, m_pMinStart, m_pFollowRedirects, m_pModernPictures, agentLabel, m_pUserAgent});

  m_pMinClicX->setChecked(g_bMinClicX != 0);
  m_pMinStart->setChecked(g_bMinStart != 0);
  m_pFollowRedirects->setChecked(g_bFollowRedirects != 0);
  m_pModernPictures->setChecked(g_bModernPictures != 0);
  m_pUserAgent->setText(QString::fromStdString(g_strUserAgent));
}

void CGeneralPage::SaveSettings() {
  g_bMinClicX = m_pMinClicX->isChecked() ? 1 : 0;
  WriteSetting("General", "MinClicX", static_cast<uint32_t>(g_bMinClicX));
  g_bMinStart = m_pMinStart->isChecked() ? 1 : 0;
  WriteSetting("General", "MinStart", static_cast<uint32_t>(g_bMinStart));
  g_bFollowRedirects = m_pFollowRedirects->isChecked() ? 1 : 0;
  WriteSetting("Settings", "FollowRedirects", static_cast<uint32_t>(g_bFollowRedirects));
  g_bModernPictures = m_pModernPictures->isChecked() ? 1 : 0;
  WriteSetting("Settings", "ModernPictures", static_cast<uint32_t>(g_bModernPictures));
  // Written only when changed: most users never set one.
  const std::string agent = m_pUserAgent->text().trimmed().toStdString();
  if (agent != g_strUserAgent) {
    g_strUserAgent = agent;
    WriteSetting("Settings", "UserAgent", g_strUserAgent);
  }
}
