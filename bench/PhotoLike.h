#pragma once
// A photograph-like picture for the benchmarks: smooth shades with a little
// grain, which a JPEG encoder stores as it would a camera's picture.
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

// shade moves the picture's blue, so that pictures made with different ones differ.
inline QImage PhotoLikePicture(int width, int height, int shade = 128) {
  QImage image(width, height, QImage::Format_RGB888);
  uint32_t seed = 12345 + static_cast<uint32_t>(shade);
  for (int y = 0; y < height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      const int grain = static_cast<int>((seed >> 16) % 9) - 4;
      row[x * 3] = static_cast<uchar>(std::clamp(x * 255 / width + grain, 0, 255));
      row[x * 3 + 1] = static_cast<uchar>(std::clamp(y * 255 / height + grain, 0, 255));
      row[x * 3 + 2] =
          static_cast<uchar>(std::clamp(shade + static_cast<int>(100 * std::sin(x / 300.0 + y / 500.0)) + grain, 0, 255));
    }
  }
  return image;
}
