#pragma once
// A decoded picture as the wallpaper conversion holds it, and the size limit
// every picture decode of the program keeps to.
#include <cstdint>
#include <vector>

// Rows from the top down, three bytes a pixel (red, green, blue), no padding.
struct RgbImage {
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint8_t> pixels;
};

// A picture is decoded only when it has at most this many pixels: 64 Mi pixels
// at four bytes each is the most any one decode may allocate (256 MiB). A
// header that claims more (a 30000 x 30000 picture, whether real or forged)
// is refused before anything is allocated.
constexpr int64_t kMaxPicturePixels = 64LL * 1024 * 1024;
constexpr int64_t kMaxPictureBytes = kMaxPicturePixels * 4;

// True for a positive size within kMaxPicturePixels.
constexpr bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPicturePixels / height;
}
