#pragma once
// Whole reads and writes: on an open file descriptor, riding out interruptions
// and short transfers, and of whole files. Every failure leaves errno telling
// the system's reason, for the message that reports it.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Appends everything up to the end of the file to bytes. False on a read error.
bool ReadAllBytes(int fd, std::string& bytes);
// Reads up to size bytes into data; fewer only at the end of the file or on an error.
size_t ReadFull(int fd, unsigned char* data, size_t size);
// Writes all of bytes. False on a write error.
bool WriteAllBytes(int fd, std::string_view bytes);

// Calls each(line, offset, ended) for every line of fd from where it stands:
// its line feed removed, a last line without one included (ended false),
// offset where the line begins. A line is kept to its first `keep` bytes, so that no line costs more
// memory than that however long it runs (a caller that keeps one byte more
// than it takes knows a longer line by its size). False on a read error.
bool ReadLines(int fd, size_t keep, const std::function<void(std::string& line, off_t offset, bool ended)>& each);

// The whole file at path; a missing file reads as empty. False (bytes empty)
// when the file is there but cannot be read, so that a writer never replaces
// contents it has not seen.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Up to n first bytes of the file at path, which tell what it holds; empty
// when it cannot be read. Never waits on a pipe planted under the name.
std::string ReadFirstBytes(const std::string& path, size_t n);

// Takes an exclusive flock on fd, riding out interruptions. False (errno
// telling why) when it cannot be had.
bool LockExclusive(int fd);

// Opens path (open's flags and mode; O_CLOEXEC is added) and takes an
// exclusive flock on it. Other processes remove or replace the file (a reader
// done with it, a writer renaming a new one over it), and a lock on a file the
// path no longer names keeps nobody out: the path is then opened and locked
// anew, until the lock is had on what the path names. -1, with errno telling
// why, when the file cannot be opened or locked.
int OpenLockedAsNamed(const std::string& path, int flags, mode_t mode);

// Appends bytes to a file opened for appending whose length is end, with the
// caller holding the lock every writer of the file takes: all of them, or
// none. A write that stops short (a full disk, a quota, a size limit) is taken
// back to end, so the file never holds part of what was appended.
bool AppendWholeOrNothing(int fd, std::string_view bytes, off_t end);

// Appends one line (its line feed included) to a text file opened for
// appending, with the caller holding the lock every writer of the file takes.
// A last line a crash left unended is ended first, so that it cannot run into
// this one: both then read as whole lines. The line lands whole or not at all
// (AppendWholeOrNothing). False, errno telling why, when it cannot be written.
bool AppendLine(int fd, std::string_view line);

// The file beside path whose name differs only in its last letter, which
// becomes `letter` ("2026-12-14.sol" beside "2026-12-14.sog"); empty for an
// empty path.
std::string SiblingPath(std::string path, char letter);

// Replaces (or creates) a whole file atomically: the bytes go to a new file in
// the same folder, which is then renamed over path. A failure leaves the
// previous file as it was. An existing file's permissions are kept; a new one
// gets the usual permissions under the umask.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Runs a clean-up step after a failure (closing, removing, unlocking) without
// losing the failure's reason.
template <typename Step>
void KeepingErrno(Step step) {
  const int error = errno;
  step();
  errno = error;
}

// The folder of a file's path, without its last "/" ("/" for a file in the
// root, "." for a bare name): where the file is made and what a fault names.
// (The job list's FolderOf keeps the "/", for the desktop's folder address.)
std::string ParentFolder(std::string_view path);
