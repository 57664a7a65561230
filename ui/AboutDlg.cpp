#include "ui/AboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/BuildSettings.h"
#include "resources/ResourceIds.h"
#include "ui/LinkLabel.h"
#include "ui/ResourceIcons.h"

namespace {

CLinkLabel* MakeLink(const QString& text, const QString& url, const char* name, QWidget* parent) {
  auto* link = new CLinkLabel(text, parent);
  link->setObjectName(QLatin1String(name));
  link->SetUrl(url);
  return link;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowTitle(QStringLiteral("About Corvidane"));

  auto* banner = new QLabel(this);
  banner->setObjectName(QStringLiteral("IDB_LOGO_BANNER"));
  banner->setPixmap(ResourceBitmap(IDB_LOGO_BANNER));

  const QString supportMail = QLatin1String(MAKER_SUPPORT_MAIL);
  m_pHomePage = MakeLink(QLatin1String(MAKER_HOME_PAGE), QLatin1String(MAKER_HOME_PAGE), "IDC_HOME_PAGE_LINK", this);
  m_pSupportMail =
      MakeLink(supportMail, QStringLiteral("mailto:") + supportMail, "IDC_SUPPORT_MAIL_LINK", this);
  m_pGuestBook =
      MakeLink(QLatin1String(MAKER_GUESTBOOK_PAGE), QLatin1String(MAKER_GUESTBOOK_PAGE), "IDC_GUESTBOOK_LINK", this);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->setContentsMargins(24, 12, 24, 12);
  text->setSpacing(10);
  text->addWidget(new QLabel(QStringLiteral("Corvidane Version 1.02"), this));
  text->addWidget(new QLabel(QStringLiteral("Copyright (C) 2026 Tessmar"), this));
  text->addWidget(m_pHomePage);
  text->addWidget(m_pSupportMail);
  text->addWidget(new QLabel(QStringLiteral("Any Problem or Suggestion:"), this));
  auto* last = new QHBoxLayout;
  last->addWidget(m_pGuestBook, 1);
  last->addWidget(ok);
  text->addLayout(last);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(banner);
  layout->addLayout(text);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
