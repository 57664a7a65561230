#pragma once
// The program directory, where every program of the system (the window,
// corvidane-cli, corvbar) keeps Conf.ini, the keyword files, Log/, the
// hand-off files and Wallpaper.bmp. Paths end in "/".
#include <string>

// The user's home folder: $HOME when it is an absolute path, else the
// password database's; "" when neither names one. No trailing "/".
std::string HomeDirectory();

// The folder of the running executable.
std::string ExecutableDirectory();

// True for an installed copy: the user cannot write to the executable's
// folder (a system folder such as /usr/bin), or it lies in an installed tree,
// with the shared files beside its bin folder (so that root's copy in
// /usr/bin is an installed one too).
bool IsInstalledCopy(const std::string& executableDir);

// The user's data folder for Corvidane, $XDG_DATA_HOME/corvidane/ (an
// absolute $XDG_DATA_HOME only), else ~/.local/share/corvidane/; made 0700
// (with its missing parents) when missing.
std::string UserDataDirectory();

// The one decision for every program: the executable's folder for a copy in
// a folder of its own (a build, a portable copy), else the user's data folder.
std::string ProgramDirectory();

// The user manual: in the program directory of a copy in a folder of its
// own, else in the installed tree's documentation folder.
std::string ManualPath(const std::string& programDir);

// The user's pictures folder: `xdg-user-dir PICTURES` when it names an
// absolute folder, else ~/Pictures.
std::string UserPicturesDirectory();

// Where new pictures go when Conf.ini names no output folder: the program
// directory for a copy of its own, the pictures folder + "/Corvidane" for an
// installed copy. Ends in "/".
std::string DefaultOutputDirectory();
