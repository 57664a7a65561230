#pragma once
// The user's private runtime folders, where the instance lock and the hand-off
// channel live.
#include <string>

// $XDG_RUNTIME_DIR when it is a folder of ours, else a 0700 folder of ours
// under /tmp; "" when neither can be had.
std::string UserRuntimeDirectory();

// The folder `name` inside the user's runtime directory, made 0700 when
// missing; "" when it is missing and cannot be made, or is not a private
// folder of ours (a link, another owner, or open to others).
std::string PrivateRuntimeFolder(const std::string& name);
