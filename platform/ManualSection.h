#pragma once
// A section of the user manual for the desktop's opener. An address's
// "#section" does not survive every opener: xdg-open on a machine with
// mailcap hands the browser the bare file (run-mailcap, sensible-browser).
// So the opener gets a small page of its own in the program directory that
// sends the browser on to the section; a path or an address, with or without
// its fragment, reaches that page whole. Plain C++ without Qt: the browser
// bridge and the window both open the manual's sections.
#include <string>

// The sections the browser may ask for.
bool IsManualSection(const std::string& section);

// The manual's section as a file address.
std::string ManualSectionUrl(const std::string& programDir, const std::string& section);

// What the opener is given for the section: the address of a page, written
// now into the program directory ("Manual-<section>.html"), that leads on to
// it; the section's own address when that page cannot be written, the
// manual's when the name is no section of it.
std::string ManualSectionForOpener(const std::string& programDir, const std::string& section);
