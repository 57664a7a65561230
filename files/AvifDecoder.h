#pragma once
// AVIF pictures decoded with libavif (and the AV1 decoder under it), for the
// preview and the wallpaper, within the limits every picture decode keeps to.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Rows from the top down, four bytes a pixel (red, green, blue, alpha), the
// colours not multiplied by alpha. bAlpha is false when every alpha is 255.
struct RgbaImage {
  int nWidth = 0;
  int nHeight = 0;
  bool bAlpha = false;
  std::vector<uint8_t> pixels;
};

// True when the file at path begins with the file type box of an AVIF picture
// (its brands, not its name, say so).
bool IsAvifFile(const std::string& path);

// Decodes the AVIF picture at path (a still picture, or the first frame of a
// sequence) in 8-bit red, green, blue and alpha. False, with out empty, for a
// file that is not an AVIF, is broken or cut short, is larger than
// kMaxPicturePixels, whose decoded planes would take more than
// kMaxPictureBytes, or once *cancel (when given) turns true: libavif reads
// the file piece by piece and a cancelled read fails the decode.
bool DecodeAvifFile(const std::string& path, RgbaImage& out, const std::atomic<bool>* cancel = nullptr);

// The same for a file held in memory.
bool DecodeAvifBytes(const uint8_t* data, size_t size, RgbaImage& out);
