#pragma once
// Windows bitmap files: 24 bits a pixel, uncompressed, rows bottom-up.
#include <string>

#include "files/RgbImage.h"

// The bytes of the bitmap file of image: a 14-byte file header, a 40-byte
// info header, then the rows from the bottom up in blue, green, red order,
// each padded with zero bytes to a multiple of four. Empty when the image is
// empty or its pixels do not match its size.
std::string EncodeBmp(const RgbImage& image);

// Writes the bitmap of image to path atomically: a desktop reading the file
// meanwhile sees the old one or the new one whole, and a failure leaves the
// old one as it was.
bool WriteBmpFile(const std::string& path, const RgbImage& image);
