#pragma once
// The desktop file manager's properties window for a file.
#include <string>

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to
// show the properties of the file at path (absolute). Silently nothing when
// there is no session bus or no file manager answers.
void ShowFileProperties(const std::string& path);
