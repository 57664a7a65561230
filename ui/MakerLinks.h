#pragma once
// The maker's addresses as the About box and the Help menu show and open
// them. A page the build names no address for is the user manual's "About
// Corvidane" section, in the manual this copy opens (the build folder's or
// the installed one); a mail address the build names none for offers no
// mail link.
#include <QString>
#include <QUrl>

struct MakerLink {
  QString text;  // the address it stands for (a mail address without "mailto:")
  QUrl url;      // what opening it hands the desktop; empty: there is no such link
};

// setting: one of the MAKER_*_PAGE build settings. The manual's section is
// opened through a page that leads the browser on to it, since not every
// desktop opener keeps an address's "#section".
MakerLink MakerPage(const char* setting);
// "mailto:" and the address; an empty link when the build names no address.
MakerLink MakerMail(const char* setting);
