#pragma once
// JPEG files decoded whole with libjpeg, for the wallpaper conversion, and a
// test for JPEG files cut short, for readers that would fill in the rest.
#include <string>

#include "files/RgbImage.h"

// False, with out empty, for a file that cannot be read, is not a JPEG, ends
// before its last scan line or is larger than kMaxPicturePixels.
bool DecodeJpegFile(const std::string& path, RgbImage& out);

// False for a JPEG file that ends before its end-of-image marker: one whose
// download was cut short. The segments before the first scan are stepped over
// by their lengths (an embedded thumbnail has markers of its own); after it,
// the last end-of-image marker is looked for from the end of the file.
bool JpegFileComplete(const std::string& path);
