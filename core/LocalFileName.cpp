/*
 * Composes local file names and output paths: Suffix numbers a name, JoinOutputPath fits name and
 * suffix within both the path and name limits, and PictureTarget adds the page folder first.
 */
#include "core/LocalFileName.h"

#include <algorithm>

#include "core/PictureAddress.h"

std::string LocalFileName::Suffix(int step) const {
  // Step 0 without a number is the bare extension; step 2 turns ".jpg" into "_2.jpg".
  if (number < 0) return step == 0 ? extension : "_" + std::to_string(step) + extension;
  return "_" + std::to_string(static_cast<long long>(number) + step) + extension;
}

bool LocalFileName::HasPictureExtension() const {
  const size_t dot = extension.rfind('.');
  return dot != std::string::npos && IsTodaysPictureExtension(std::string_view(extension).substr(dot));
}

void CutUtf8(std::string& text, size_t n) {
  if (text.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

std::string JoinOutputPath(const std::string& folder, const LocalFileName& fileName, size_t maxPath, int step) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  // Bytes left after the folder, capped at the name limit; zero when the folder already fills
  // maxPath.
  const size_t room = std::min(maxPath > path.size() ? maxPath - path.size() : 0, MAX_NAME_BYTES);
  std::string name = fileName.name;
  std::string suffix = fileName.Suffix(step);
  if (suffix.size() > room) {
    // An extension that leaves no room is cut as part of the name: the
    // number, which keeps names apart, stays whole.
    name += fileName.extension;
    // With room 3 and suffix "_12.jpg", ".jpg" joins the name and "_12" stays.
    suffix.resize(suffix.size() - fileName.extension.size());
    if (suffix.size() > room) return {};
  }
  CutUtf8(name, room - suffix.size());
  if (name.empty() && suffix.empty()) return {};
  return path + name + suffix;
}

std::string PictureTarget::Folder() const {
  if (pageFolder.empty()) return folder;
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + pageFolder;
}

std::string PictureTarget::Path(size_t maxPath, int step) const { return JoinOutputPath(Folder(), file, maxPath, step); }
