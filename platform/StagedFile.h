#pragma once
// A downloaded picture's file, written where nobody sees it and named only
// when it is kept: an unnamed file in the target's folder (O_TMPFILE) that is
// linked under its name at the end. A process killed midway leaves nothing
// behind, and an earlier file of that name stays whole until the new one
// replaces it. Where the folder's file system keeps no unnamed files, or the
// name is taken by something other than a plain file (a device, a link), the
// file is written in place instead.
//
// Every failure leaves errno telling the system's reason.
#include <string>
#include <string_view>

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool Create(const char* path);
  // Where the bytes go; open for reading too, so that what has come can be looked at.
  int Fd() const { return m_fd; }
  // Gives the file its name, replacing a plain file of that name, and closes it.
  bool Keep();
  // Removes what was written and closes the file; a file written in place is
  // removed only while its name still holds it.
  void Discard();

 private:
  int m_fd = -1;
  bool m_bUnnamed = false;
  const char* m_pPath = nullptr;
};

// Whether a file that could not be created says something of its folder (no
// room, no quota, read-only, an I/O error, the folder gone or refused) rather
// than of the one name asked for.
bool IsFolderFault(int error);
