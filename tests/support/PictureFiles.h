#pragma once
// Picture files for tests: JPEG and PNG through Qt, GIF through giflib, and
// the broken and oversized kinds a downloaded file can be.
#include <QColor>
#include <QImage>
#include <string>
#include <vector>

#include "files/RgbImage.h"

// A picture of width x height whose every pixel differs from its neighbours.
QImage PatternImage(int width, int height);
// A picture of width x height in one colour.
QImage SolidImage(int width, int height, const QColor& colour);
// The colour of a decoded picture's pixel.
QColor PixelOf(const RgbImage& image, int x, int y);
// Writes image in format ("JPG", "PNG", "BMP"); false on failure.
bool SavePicture(const QImage& image, const std::string& path, const char* format);

struct GifFrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  int transparent = -1;         // palette index, or -1
  std::vector<uint8_t> pixels;  // palette indexes, rows top down
};
// A GIF with a logical screen of screenWidth x screenHeight, a global
// palette (a power of two of colours, at most 256) and the given frames (none
// for a GIF without frames).
bool WriteGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<QColor>& palette,
              int background, const std::vector<GifFrameSpec>& frames);
// A frame covering the whole screen with a pattern over the palette's colours.
GifFrameSpec PatternFrame(int width, int height, int colours, bool interlace = false);

// The bytes of an AVIF of image (its alpha kept) encoded by libavif at depth
// bits in subsampling 444, 422, 420 or 400 (grey), nearly lossless; empty
// when libavif has no encoder.
std::string AvifOf(const QImage& image, int depth = 8, int subsampling = 444);
// An AVIF whose image size property claims width x height.
std::string AvifWithClaimedSize(const std::string& avif, uint32_t width, uint32_t height);

// The bytes of a JPEG whose frame header claims width x height.
std::string JpegWithClaimedSize(const std::string& jpegBytes, int width, int height);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
