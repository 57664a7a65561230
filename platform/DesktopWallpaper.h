#pragma once
// The desktop's wallpaper setting, on the desktops that let a program change it.
#include <string>

// The styles of the wallpaper commands.
constexpr int WALLPAPER_CENTER = 0;
constexpr int WALLPAPER_TILE = 1;
constexpr int WALLPAPER_FIT = 2;  // stretched to the screen

// Makes the picture file at path (absolute) the wallpaper of the running
// desktop, as XDG_CURRENT_DESKTOP names it: KDE Plasma through its shell's
// script call, Xfce through xfconf, any other through the GNOME background
// settings. False when the desktop offers no such setting this knows: no
// session bus for Plasma or Xfce, no GNOME background settings installed for
// any other. (Whether the desktop then takes the picture is its own affair.)
bool SetDesktopWallpaper(const std::string& path, int style);

// One for each desktop; the calls over D-Bus go out without waiting for the
// answer. False when there is no session bus.
bool SetPlasmaWallpaper(const std::string& path, int style);
bool SetXfceBackdrop(const std::string& path, int style);
// False when the settings schema "org.gnome.desktop.background" is not installed.
bool SetGnomeBackground(const std::string& path, int style);
