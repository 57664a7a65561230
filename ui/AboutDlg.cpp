/*
 * Builds the About dialog: a banner picture on top, then a padded column with the version line,
 * the wrapped notice, the maker links and a last row joining the guest-book link with the default
 * OK button. Each link comes from MakerPage or MakerMail through MakeLink, which gives it the
 * object name it is found by. The support-mail link exists only when its address is non-empty;
 * otherwise the member and its accessor stay null and the layout skips it.
 */
#include "ui/AboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/BuildSettings.h"
#include "resources/ResourceIds.h"
#include "ui/LinkLabel.h"
#include "ui/MakerLinks.h"
#include "ui/ResourceIcons.h"

namespace {

const QString kNotice = QStringLiteral(
    "Copyright (C) 2026 Tessmar and the Corvidane developers.\n"
    "Corvidane is free software under the GNU General Public License, version 3 or "
    "(at your option) any later version, and comes with no warranty.");

// The label shows the maker entry's text and opens its URL; the name set here is what
// HomePageLink-style lookups by object name rely on.
CLinkLabel* MakeLink(const MakerLink& maker, const char* name, QWidget* parent) {
  auto* link = new CLinkLabel(maker.text, parent);
  link->setObjectName(QLatin1String(name));
  link->SetUrl(maker.url.toString());
  return link;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowTitle(QStringLiteral("About Corvidane"));

  auto* banner = new QLabel(this);
  banner->setObjectName(QStringLiteral("IDB_LOGO_BANNER"));
  banner->setPixmap(ResourceBitmap(IDB_LOGO_BANNER));

  m_pHomePage = MakeLink(MakerPage(MAKER_HOME_PAGE), "IDC_HOME_PAGE_LINK", this);
  // Without a mail address of the maker there is nothing to write to: no link.
  const MakerLink supportMail = MakerMail(MAKER_SUPPORT_MAIL);
  m_pSupportMail = supportMail.url.isEmpty() ? nullptr : MakeLink(supportMail, "IDC_SUPPORT_MAIL_LINK", this);
  m_pGuestBook = MakeLink(MakerPage(MAKER_GUESTBOOK_PAGE), "IDC_GUESTBOOK_LINK", this);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->setContentsMargins(24, 12, 24, 12);
  text->setSpacing(10);
  text->addWidget(new QLabel(QStringLiteral("Corvidane Version ") + QLatin1String(PROJECT_VERSION), this));
  auto* notice = new QLabel(kNotice, this);
  notice->setObjectName(QStringLiteral("IDC_NOTICE"));
  notice->setWordWrap(true);
  text->addWidget(notice);
  text->addWidget(m_pHomePage);
  if (m_pSupportMail) text->addWidget(m_pSupportMail);
  text->addWidget(new QLabel(QStringLiteral("Any Problem or Suggestion:"), this));
  auto* last = new QHBoxLayout;
  // The stretch factor lets the guest-book link take the row's spare width, pushing OK to the
  // right edge.
  last->addWidget(m_pGuestBook, 1);
  last->addWidget(ok);
  text->addLayout(last);

  // Zero margins and spacing let the banner reach the dialog's edges; the inner column brings its
  // own 24 by 12 padding.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(banner);
  layout->addLayout(text);
  // The dialog takes its layout's size hint and cannot be resized, so it grows with the notice's
  // wrapped lines.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
