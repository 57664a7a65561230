/*
 * Reads and writes the main window's placement as whole numbers in the Window section of Conf.ini.
 * Number parses one key strictly. LoadWindowPlacement builds the placement from those keys and
 * falls back to the defaults key by key. SaveWindowPlacement writes every field back through
 * WriteSetting.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "platform/ProfileFile.h"
#include "settings/Settings.h"

namespace {

constexpr const char* kSection = "Window";
// A window's edge lies within this of the origin on any desktop; anything beyond is no placement.
constexpr int kLargestCoordinate = 100000;

// A whole number, signed (a window may sit left of or above the first screen).
std::optional<int> Number(const ProfileFile& conf, const char* key) {
  const std::optional<std::string> text = conf.Find(kSection, key);
  if (!text || text->empty()) return std::nullopt;
  int value = 0;
  const char* end = text->data() + text->size();
  // from_chars accepts a leading minus but not a plus or spaces, and the whole text must be the
  // number. So "12px", or anything beyond 100000 either way, gives nothing.
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || at != end || value < -kLargestCoordinate || value > kLargestCoordinate)
    return std::nullopt;
  return value;
}

}  // namespace

WindowPlacement LoadWindowPlacement() {
  const ProfileFile conf = ProfileFile::Load(g_strProgramDir + "Conf.ini");
  WindowPlacement placement;
  const auto left = Number(conf, "Left"), top = Number(conf, "Top");
  const auto width = Number(conf, "Width"), height = Number(conf, "Height");
  // The rectangle is kept only when all four keys parse and both sizes are positive; otherwise
  // normal stays an empty QRect.
  if (left && top && width && height && *width > 0 && *height > 0)
    placement.normal = QRect(*left, *top, *width, *height);
  // Any value other than 1, including a missing key, means not maximized. Negative pane sizes
  // below are clamped to 0, which means none kept.
  placement.maximized = Number(conf, "Maximized").value_or(0) == 1;
  placement.treeWidth = std::max(0, Number(conf, "TreeWidth").value_or(0));
  placement.listHeight = std::max(0, Number(conf, "ListHeight").value_or(0));
  return placement;
}

void SaveWindowPlacement(const WindowPlacement& placement) {
  const QRect& r = placement.normal;
  const std::pair<const char*, int> keys[] = {
      {"Left", r.x()},
      {"Top", r.y()},
      {"Width", r.width()},
      {"Height", r.height()},
      {"Maximized", placement.maximized ? 1 : 0},
      {"TreeWidth", placement.treeWidth},
      {"ListHeight", placement.listHeight},
  };
  for (const auto& [key, value] : keys) WriteSetting(kSection, key, std::to_string(value));
}
