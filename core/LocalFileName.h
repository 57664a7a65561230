#pragma once
// A picture's local file: the folder it goes into and the parts of its name,
// which the dispatcher draws from the address and the worker gives the
// finished picture. The name is never decided before the picture ends: a
// name already taken moves the number on, and the answer may change the
// extension.
#include <cstddef>
#include <string>
#include <string_view>

// Windows and Linux both cap one file name at 255 bytes.
constexpr size_t MAX_NAME_BYTES = 255;

// A file name: the name taken from the address, then "_" + number + extension.
struct LocalFileName {
  std::string name;
  int number = -1;        // none below 0: the name and extension alone
  std::string extension;  // from its first "." on, or empty
  // "_" + the number moved on by step, then the extension; with no number the
  // extension alone at step 0 and "_" + step + extension after it.
  std::string Suffix(int step = 0) const;
  std::string Whole() const { return name + Suffix(); }
  // Whether the extension's last part is one a picture viewer knows, in any
  // letter case (".jpg", ".b.png", ".JPEG").
  bool HasPictureExtension() const;
};

// folder + "/" + file name (moved on by step), the name part shortened so
// that the path stays within maxPath bytes and the file name within the file
// system's limit. Where the suffix itself cannot fit, its extension is cut
// with the name instead. Empty when not even "_" + number fits.
std::string JoinOutputPath(const std::string& folder, const LocalFileName& fileName, size_t maxPath, int step = 0);

// Where a finished picture goes: the output folder (the user's), the page's
// own folder made in it (empty for none: the output folder itself) and the
// file's name.
struct PictureTarget {
  std::string folder;
  std::string pageFolder;
  LocalFileName file;
  // The folder the file is made in.
  std::string Folder() const;
  // The whole path of the name moved on by step, within maxPath bytes; empty
  // when no name fits.
  std::string Path(size_t maxPath, int step = 0) const;
};

// Cuts text to at most n bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, size_t n);
