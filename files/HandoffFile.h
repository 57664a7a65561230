#pragma once
// The hand-off files between the browser bridge and the program: "<n>.pdd"
// (pictures) or "<n>.wdd" (links) in the program directory, one address per
// CR LF line, appended to while it exists, read and deleted by the program.
// Plain C++ without Qt: the browser bridge links it.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/HandoffKind.h"
#include "core/PictureTask.h"

// The number of one grab, 0..32767, drawn from a generator seeded with the
// second `now`: two grabs of the same second share it (and so their file).
int HandoffNumber(std::time_t now);

// "<n>.pdd" for HANDOFF_PICTURES, "<n>.wdd" for any other kind.
std::string HandoffFileName(int kind, int number);
// programDir (ending in "/") + the file name.
std::string HandoffFilePath(const std::string& programDir, int kind, int number);

// Whether an address can be one line of a hand-off file: one holding a line
// break or a NUL would read back as other addresses.
bool IsHandoffLine(std::string_view url);

// At most this many addresses go from one grab into a file, and the program
// reads at most this many lines of one file: a larger selection is refused
// whole rather than cut, and a list never takes the window's memory without end.
constexpr size_t HANDOFF_LINES_MAX = 100000;

// The pages the addresses were grabbed from live beside the hand-off file,
// in a side file the program's readers of old never look at ("1234.pdp"
// beside "1234.pdd", ".wdp" beside ".wdd"), so that the list itself stays one
// address per line. One line per grab: the byte offset of the grab's first
// line in the hand-off file, a tab, the length of its lines in bytes, a tab,
// the page's address, a line feed.
std::string HandoffPagesPath(const std::string& handoffPath);

// Appends one CR LF line per address, creating the file when missing, under
// an exclusive lock so that two writers never interleave their lines and a
// reader never deletes lines it has not seen. An address that is no hand-off
// line is left out. False, with
// errno telling why, when the file cannot be opened or written; the lines are
// then all written or none (the file keeps what it held). An empty list writes
// no file. A page (an http or https address that is one line and fits a task)
// goes into the side file for these lines; without it, or when the side file
// cannot be written, the lines have no page.
bool WriteHandoffFile(const std::string& programDir, int kind, int number, const std::vector<std::string>& urls,
                      std::string_view page = {});

// A hand-off file as read: its lines in file order, their bytes as stored (CR
// LF or a bare LF removed, empty lines kept), each with the page it was
// grabbed from when the side file says so. A line longer than an address can
// be is kept as its first URL_MAX_LENGTH + 1 bytes, so that it still reads as
// too long; lines past HANDOFF_LINES_MAX are counted, not kept.
struct HandoffList {
  std::vector<std::string> lines;
  size_t leftOut = 0;
  // The page of line i, empty when none is known.
  std::string_view PageOf(size_t i) const {
    return i < m_pageOf.size() && m_pageOf[i] >= 0 ? std::string_view(m_pages[static_cast<size_t>(m_pageOf[i])])
                                                   : std::string_view();
  }

 private:
  friend HandoffList ReadHandoffFile(const std::string& path);
  std::vector<std::string> m_pages;
  std::vector<int> m_pageOf;
};

// Reads a hand-off file and its side file in bounded memory and deletes both.
// A file that cannot be opened or read gives no lines and is left alone.
HandoffList ReadHandoffFile(const std::string& path);

// The kind a hand-off file's name gives: HANDOFF_LINKS when it ends in ".wdd",
// else HANDOFF_PICTURES. Only the name counts, not the folders above it.
int HandoffKindOfPath(std::string_view path);

// A hand-off file name as the writer makes it: the number in decimal without
// sign or leading zeros, 0..32767, then ".pdd" or ".wdd".
struct HandoffFileRef {
  std::string path;  // the full path, symbolic links resolved
  int kind = HANDOFF_PICTURES;
  int number = 0;
};
std::optional<HandoffFileRef> ParseHandoffFileName(std::string_view name);

// A path from the command line, taken only when it names an existing hand-off
// file (by its name) that lies in programDir once symbolic links are resolved.
std::optional<HandoffFileRef> AcceptHandoffPath(const std::string& path, const std::string& programDir);
