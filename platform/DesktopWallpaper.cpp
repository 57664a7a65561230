#include "platform/DesktopWallpaper.h"

#include <cstdlib>
#include <string_view>

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

void SetDesktopWallpaper(const std::string& path, int style) {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view desktops = value ? value : "";
  // A colon-separated list, the most specific name first.
  while (!desktops.empty()) {
    const size_t colon = desktops.find(':');
    const std::string_view name = desktops.substr(0, colon);
    if (SameNoCase(name, "KDE")) return SetPlasmaWallpaper(path, style);
    if (SameNoCase(name, "XFCE")) return SetXfceBackdrop(path, style);
    desktops = colon == std::string_view::npos ? std::string_view() : desktops.substr(colon + 1);
  }
  SetGnomeBackground(path, style);
}
