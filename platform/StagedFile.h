#pragma once
// A downloaded picture's file, written where nobody sees it and named only
// when it is kept: an unnamed file in its folder (O_TMPFILE) that is linked
// under its name at the end. Where the folder's file system keeps no unnamed
// files, a hidden side file the program makes itself (never one found there)
// stands in for it and is renamed at the end. A process killed midway leaves
// nothing behind (or only the side file).
//
// The folder is written only through names the program makes: nothing found
// under a name (a file, a named pipe, a device, a link, a folder) is ever
// opened, followed or replaced; the file takes the next free name instead.
//
// Every failure leaves errno telling the system's reason.
#include <functional>
#include <string>

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // A new file in folder (the user's own: a link there is followed), inside
  // its subfolder sub when sub is not empty (made when missing; a sub that is
  // anything but a folder, a link to one included, fails with EEXIST).
  bool Create(const std::string& folder, const std::string& sub = {});
  // Where the bytes go; it reads back as well.
  int Fd() const { return m_fd; }
  // The path of a name in the file's folder: the folder as given, "/", name.
  std::string PathOf(const std::string& name) const;

  // Names the file by the first free of nameFor(0), nameFor(1), ... (names
  // within the folder; an empty one ends the search) and closes it; the name
  // used in name. Fails with EEXIST when none of MAX_NAME_STEPS names is free;
  // a file whose closing fails is removed again, with name left empty.
  static constexpr int MAX_NAME_STEPS = 1000;
  bool Keep(const std::function<std::string(int step)>& nameFor, std::string& name);
  // Removes what was written and closes the file.
  void Discard();

 private:
  bool OpenFolder(const std::string& folder, const std::string& sub);
  bool CreateSideFile();
  // Gives the file one name, never replacing anything there: EEXIST when the name is taken.
  bool LinkAs(const std::string& name);
  void CloseAll();

  int m_fd = -1;
  int m_dirFd = -1;
  std::string m_strFolder;
  // The side file's name; empty for an unnamed file.
  std::string m_strSide;
};

// Whether a file that could not be created says something of its folder (no
// room, no quota, read-only, an I/O error, the folder gone or refused) rather
// than of the one name asked for.
bool IsFolderFault(int error);
