#pragma once
// Deleting a user's picture the way the desktop's file managers do: into the
// freedesktop trash ($XDG_DATA_HOME/Trash for the home's file system, the
// trash folder at the top of another one), from where it can be restored.
#include <string>

// Moves the file at path into the trash; where there is no trash it can go
// to, removes it for good. True when the file is gone from path.
bool TrashOrRemoveFile(const std::string& path);
