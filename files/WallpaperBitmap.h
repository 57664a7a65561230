#pragma once
// The picture that becomes the desktop wallpaper is first converted to a
// Windows bitmap, "Wallpaper.bmp" in the program directory.
#include <atomic>
#include <string>

#include "files/RgbImage.h"

constexpr const char* kWallpaperFileName = "Wallpaper.bmp";

// Converts the picture at picturePath to the bitmap bmpPath. Which decoder
// runs is chosen by the lower-cased path alone: one holding ".jpg" anywhere is
// read as JPEG, else one holding ".gif" as GIF; any other (".jpeg", ".png",
// ".bmp" among them) is not converted. False, with bmpPath untouched, when
// nothing was converted, the conversion was cancelled (*cancel, when given,
// turned true) or the bitmap could not be written.
bool MakeWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath,
                         const std::atomic<bool>* cancel = nullptr);

// The end of every conversion: writes the decoded image to the bitmap bmpPath,
// unless the conversion was cancelled (*cancel, when given, turned true).
// False, with bmpPath untouched, when cancelled or not written.
bool WriteWallpaperBitmap(const RgbImage& image, const std::string& bmpPath, const std::atomic<bool>* cancel);
