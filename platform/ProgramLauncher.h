#pragma once
// Starts the main program for the browser bridge, in place of the shell's
// "open": fully detached, since the bridge's own process may be ended right
// after it answers. Plain C++ without Qt.
#include <string>
#include <vector>

// The name of the main program's executable in the program directory.
constexpr const char* MAIN_PROGRAM_NAME = "Corvidane";

// Starts `program` with `arguments` in a new session of its own, not a child
// of ours (nothing to reap), standard input and output on /dev/null and no
// other descriptor of ours. True when the program was started; false when it
// could not be (missing, not executable).
bool LaunchDetached(const std::string& program, const std::vector<std::string>& arguments);

// programDir + "Corvidane" with the hand-off file's path as its one argument.
bool LaunchMainProgram(const std::string& programDir, const std::string& handoffPath);
