#pragma once
// Starts the main program for the browser bridge, in place of the shell's
// "open": fully detached, since the bridge's own process may be ended right
// after it answers. Plain C++ without Qt.
#include <string>
#include <vector>

// The main program's executable: "Corvidane" in a folder of its own (a build,
// a portable copy), "corvidane" as installed, as commands are named there.
constexpr const char* MAIN_PROGRAM_NAME = "Corvidane";
constexpr const char* INSTALLED_MAIN_PROGRAM_NAME = "corvidane";

// Starts `program` with `arguments` in a new session of its own, not a child
// of ours (nothing to reap), standard input and output on /dev/null and no
// other descriptor of ours. True when the program was started; false when it
// could not be (missing, not executable).
bool LaunchDetached(const std::string& program, const std::vector<std::string>& arguments);

// The main program in folder (ending in "/"), the folder of the programs'
// executables: the installed "corvidane" when it is there, else "Corvidane".
std::string MainProgramPath(const std::string& folder);
