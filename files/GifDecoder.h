#pragma once
// GIF files decoded with giflib, for the wallpaper conversion: the first
// frame on the logical screen, its transparent pixels in the background colour.
#include <string>

#include "files/RgbImage.h"

// False, with out empty, for a file that cannot be read, is not a GIF, has no
// frame or no colour table, ends inside its first frame, or is larger than
// kMaxPicturePixels.
bool DecodeGifFile(const std::string& path, RgbImage& out);
