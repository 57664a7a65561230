#pragma once
// The maker's addresses as the About box and the Help menu open them. A page
// the build names no address for is the user manual's "About Corvidane"
// section, in the manual this copy opens (the build folder's or the installed
// one); a mail address the build names none for offers no mail link.
#include <QString>
#include <QUrl>

// The section of the user manual that stands in for the maker's web pages.
inline constexpr char kManualAboutSection[] = "about";

// setting: one of the MAKER_*_PAGE build settings.
QUrl MakerPageUrl(const char* setting);
// "mailto:" and the address; an empty URL when the build names no address.
QUrl MakerMailUrl(const char* setting);
// What a link shows: the address it stands for (a mail address without "mailto:").
QString MakerLinkText(const QUrl& url);
