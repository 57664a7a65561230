#pragma once
// The browser bridge's hand-off files in the program directory.
#include <string>

// A hand-off file named on the command line at start; shown once the main
// window is up. Empty when none was given.
extern std::string PendingHandoffPath;
