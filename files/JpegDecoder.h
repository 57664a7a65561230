#pragma once
// JPEG files decoded whole with libjpeg, for the wallpaper conversion.
#include <string>

#include "files/RgbImage.h"

// False, with out empty, for a file that cannot be read, is not a JPEG, ends
// before its last scan line or is larger than kMaxPicturePixels.
bool DecodeJpegFile(const std::string& path, RgbImage& out);
