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

// Appends one CR LF line per address, creating the file when missing, under
// an exclusive lock so that two writers never interleave their lines and a
// reader never deletes lines it has not seen. An address that is no hand-off
// line is left out. False, with
// errno telling why, when the file cannot be opened or written; the lines are
// then all written or none (the file keeps what it held). An empty list writes
// no file.
bool WriteHandoffFile(const std::string& programDir, int kind, int number, const std::vector<std::string>& urls);

// The lines of a hand-off file in file order, their bytes as stored (CR LF or
// a bare LF removed, empty lines kept); the file is deleted once read. A file
// that cannot be opened or read gives no lines and is left alone.
std::vector<std::string> ReadHandoffFile(const std::string& path);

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
