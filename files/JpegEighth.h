#pragma once
// A JPEG read at one eighth of its size from each block's mean alone (its DC
// coefficient). A preview of a picture many times larger than its pane needs
// nothing more: no inverse transform runs, chroma is taken block by block, and
// the rest of every block is only stepped over, which makes this several times
// as fast as a scaled decode by libjpeg.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "files/RgbImage.h"

// Scans with at least this much data are read by two threads.
constexpr size_t kJpegSplitBytes = 256 * 1024;

// Decodes the whole JPEG file in data to ceil(width / 8) x ceil(height / 8)
// pixels. False, with out empty, for what it leaves to a full decoder: not a
// Huffman-coded 8-bit JPEG of one or three components, a broken or cut short
// stream, or a picture larger than kMaxPicturePixels.
bool DecodeJpegEighth(std::span<const uint8_t> data, RgbImage& out, size_t splitBytes = kJpegSplitBytes);

// The same for the file at path, read whole; false as above, and for a file
// that cannot be read or is longer than kMaxPictureBytes.
bool ReadJpegEighth(const std::string& path, RgbImage& out);
