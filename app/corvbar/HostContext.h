#pragma once
// What the bridge's work acts on, given once by corvbar's main: the program
// directory, the folder of the programs, the clock and the way a program is
// started. Tests and the fuzz target give their own.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/ProgramLauncher.h"

// Starts program with arguments, detached: true when it was started.
using ProgramLaunch = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

struct HostContext {
  std::string programDir;   // Conf.ini and the hand-off files; ends in "/"
  std::string programsDir;  // the executables' folder, where the main program lives beside corvbar; ends in "/"
  std::function<std::time_t()> now;
  ProgramLaunch launch = LaunchDetached;
};
