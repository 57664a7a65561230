#pragma once
// The program directory: the folder of the running executable, ending in "/".
#include <string>

std::string ExecutableDirectory();
