#pragma once
// The main window's seven commands on the previewed picture: Open, Open
// Folder, Save as..., Properties and the three wallpaper styles.
#include <string>

class QWidget;
class WallpaperSetter;

// True for the command numbers of the seven.
bool IsPictureCommand(int id);
// The one rule for all seven: a Downloaded view is shown and the preview has a path.
bool IsPictureCommandEnabled(int category, const std::string& path);
// Carries out picture command id on the picture at path; parent owns the
// Save as dialog, wallpaper converts the picture for the wallpaper commands.
// Failures are silent, but for a desktop without a known wallpaper setting.
void RunPictureCommand(int id, const std::string& path, QWidget* parent, WallpaperSetter& wallpaper);

// The picture with the desktop's default program; its folder in the file manager.
void OpenPicture(const std::string& path);
void OpenPictureFolder(const std::string& path);
// Asks for a name in a save dialog (proposing the picture's own name and type,
// confirming an overwrite) and copies the picture there, replacing what was.
void SavePictureAs(const std::string& path, QWidget* parent);
// Copies from to to, replacing to as a whole only once the copy is complete.
bool CopyPictureFile(const std::string& from, const std::string& to);
// Converts the picture to "Wallpaper.bmp" in the program directory, off the
// window's thread, and then makes that the desktop's wallpaper in the given
// style: any picture the preview reads with ModernPictures, else a ".jpg" or
// ".gif" one by its name.
void SetWallpaper(const std::string& path, int style, WallpaperSetter& wallpaper);
