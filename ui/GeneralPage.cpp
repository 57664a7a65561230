/*
 * Builds the General options page and moves its values between the widgets and the settings
 * globals. The constructor stacks the check boxes, the user-agent field and the two number rows in
 * display order, then fills them from the globals; SaveSettings copies each widget back to its
 * global and writes it with WriteSetting, under General for the two window options and under
 * Settings for the rest. The linked-pictures box is enabled only while the modern-pictures box is
 * checked, both at construction and on every toggle. The two server numbers pass through
 * BoundServerConnections and BoundServerDelayMs on save, so only bounded values are kept.
 */
#include "ui/GeneralPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "net/UserAgent.h"
#include "settings/Settings.h"
#include "ui/NumberEdit.h"

namespace {

// A check box with the name its dialog control had, which tests find it by.
QCheckBox* NamedCheckBox(QWidget* parent, const QString& text, const char* name) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

// A number field with its label before it, as one row of the page.
QWidget* NumberRow(QWidget* parent, const QString& label, CNumberEdit* edit) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(label, row);
  // The ampersand in each row's label then moves focus to its number field.
  text->setBuddy(edit);
  layout->addWidget(text);
  layout->addWidget(edit);
  layout->addStretch(1);
  // Seven zero digits plus 12 pixels: wide enough for a seven-digit number without stretching
  // across the row, which the stretch fills instead.
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
  return row;
}

}  // namespace

CGeneralPage::CGeneralPage(QWidget* parent) : CTabPage(parent) {
  setObjectName(QStringLiteral("IDD_GENERAL_PAGE"));
  m_pMinClicX = NamedCheckBox(this, QStringLiteral("Minimize main window on click X"), "IDC_MIN_CLICK_X");
  m_pMinStart = NamedCheckBox(this, QStringLiteral("Start main window minimized"), "IDC_MIN_START");
  m_pFollowRedirects = NamedCheckBox(this, QStringLiteral("Follow redirections"), "IDC_FOLLOW_REDIRECTS");
  m_pModernPictures = NamedCheckBox(this, QStringLiteral("Find pictures of modern pages (srcset, lazy loading)"),
                                    "IDC_MODERN_PICTURES");
  m_pLinkedPictures =
      NamedCheckBox(this, QStringLiteral("Take the full-size picture a thumbnail links to"), "IDC_LINKED_PICTURES");

  m_pFolderPerPage =
      NamedCheckBox(this, QStringLiteral("Put each page's pictures in a folder of its own"), "IDC_FOLDER_PER_PAGE");
  m_pSkipDownloaded = NamedCheckBox(this, QStringLiteral("Skip pictures already downloaded"), "IDC_SKIP_DOWNLOADED");

  // The pace per server, for servers that limit how fast they may be asked.
  m_pServerConnections = new CNumberEdit;
  m_pServerConnections->setObjectName(QStringLiteral("IDC_SERVER_CONNECTIONS"));
  m_pServerDelay = new CNumberEdit;
  m_pServerDelay->setObjectName(QStringLiteral("IDC_SERVER_DELAY"));
  QWidget* connections = NumberRow(this, QStringLiteral("&Pictures at once from one server (1-10):"), m_pServerConnections);
  QWidget* delay = NumberRow(this, QStringLiteral("Pa&use between pictures of one server (ms):"), m_pServerDelay);

  // Empty stands for Corvidane's own agent, shown greyed in the field.
  auto* agentLabel = new QLabel(QStringLiteral("User-Agent of modern requests (empty: Corvidane's own)"), this);
  m_pUserAgent = new QLineEdit(this);
  m_pUserAgent->setObjectName(QStringLiteral("IDC_USER_AGENT"));
  // The placeholder shows only while the field is empty, which is when the built-in agent applies.
  m_pUserAgent->setPlaceholderText(QString::fromStdString(DefaultUserAgent()));
  m_pUserAgent->setMaxLength(static_cast<int>(USER_AGENT_MAX_BYTES));
  agentLabel->setBuddy(m_pUserAgent);

  // The order here is the page's order from top to bottom; the label sits just above its field.
  StackControls({m_pMinClicX, m_pMinStart, m_pFollowRedirects, m_pModernPictures, m_pLinkedPictures, agentLabel,
                 m_pUserAgent, m_pFolderPerPage, m_pSkipDownloaded, connections, delay});
  // Casts only change the type for the number field; the stored values are the bounded ones from
  // the last save.
  m_pServerConnections->SetValue(static_cast<uint32_t>(g_nServerConnections));
  m_pServerDelay->SetValue(static_cast<uint32_t>(g_nServerDelayMs));

  m_pMinClicX->setChecked(g_bMinClicX != 0);
  m_pMinStart->setChecked(g_bMinStart != 0);
  m_pFollowRedirects->setChecked(g_bFollowRedirects != 0);
  m_pModernPictures->setChecked(g_bModernPictures != 0);
  m_pUserAgent->setText(QString::fromStdString(g_strUserAgent));
  m_pLinkedPictures->setChecked(g_bLinkedPictures != 0);
  // It picks among modern pages' pictures: without them it has nothing to do.
  m_pLinkedPictures->setEnabled(m_pModernPictures->isChecked());
  // Keeps the enabled state in step with every later toggle; the checked state is kept and saved
  // even while disabled.
  connect(m_pModernPictures, &QCheckBox::toggled, m_pLinkedPictures, &QWidget::setEnabled);
  m_pFolderPerPage->setChecked(g_bFolderPerPage != 0);
  m_pSkipDownloaded->setChecked(g_bSkipDownloaded != 0);
}

void CGeneralPage::SaveSettings() {
  // Each global is set before it is written, so code reading the global sees the new value at
  // once.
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
  g_bLinkedPictures = m_pLinkedPictures->isChecked() ? 1 : 0;
  WriteSetting("Settings", "LinkedPictures", static_cast<uint32_t>(g_bLinkedPictures));
  g_bFolderPerPage = m_pFolderPerPage->isChecked() ? 1 : 0;
  WriteSetting("Settings", "FolderPerPage", static_cast<uint32_t>(g_bFolderPerPage));
  g_bSkipDownloaded = m_pSkipDownloaded->isChecked() ? 1 : 0;
  WriteSetting("Settings", "SkipDownloaded", static_cast<uint32_t>(g_bSkipDownloaded));
  // The bounded value is what both the global and the file receive, so an out-of-range entry is
  // never kept as typed.
  g_nServerConnections = BoundServerConnections(m_pServerConnections->GetValue());
  WriteSetting("Settings", "ServerConnections", static_cast<uint32_t>(g_nServerConnections));
  g_nServerDelayMs = BoundServerDelayMs(m_pServerDelay->GetValue());
  WriteSetting("Settings", "ServerDelayMs", static_cast<uint32_t>(g_nServerDelayMs));
}
