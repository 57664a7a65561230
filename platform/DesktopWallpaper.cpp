/*
 * Picks the wallpaper setter from XDG_CURRENT_DESKTOP, taking the first name, in order, that
 * EqualsFoldedText matches to KDE or XFCE. Any other desktop, or an unset variable, goes to the
 * GNOME settings.
 */
#include "platform/DesktopWallpaper.h"

#include <cstdlib>
#include <string_view>

#include "core/AsciiCase.h"

bool SetDesktopWallpaper(const std::string& path, int style) {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view desktops = value ? value : "";
  // A colon-separated list, the most specific name first.
  while (!desktops.empty()) {
    const size_t colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    if (EqualsFoldedText(name, "KDE")) return SetPlasmaWallpaper(path, style);
    if (EqualsFoldedText(name, "XFCE")) return SetXfceBackdrop(path, style);
    // The last name has no colon, so find gives npos and the loop ends.
    desktops = colon == std::string_view::npos ? std::string_view() : desktops.substr(colon + 1);
  }
  return SetGnomeBackground(path, style);
}
