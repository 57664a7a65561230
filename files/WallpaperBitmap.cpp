/*
 * Picks a decoder from the path, decodes into an RgbImage, then writes the bitmap through
 * WriteWallpaperBitmap, which checks the cancel flag once before writing.
 */
#include "files/WallpaperBitmap.h"

#include "core/AsciiCase.h"
#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"

bool MakeWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath,
                         const std::atomic<bool>* cancel) {
  RgbImage image;
  bool loaded = false;
  // ".jpg" is tested first, so "x.gif.jpg" decodes as JPEG; only the JPEG decoder is given the
  // cancel flag.
  if (FindFolded(picturePath, ".jpg") != std::string_view::npos)
    loaded = DecodeJpegFile(picturePath, image, cancel);
  else if (FindFolded(picturePath, ".gif") != std::string_view::npos)
    loaded = DecodeGifFile(picturePath, image);
  return loaded && WriteWallpaperBitmap(image, bmpPath, cancel);
}

bool WriteWallpaperBitmap(const RgbImage& image, const std::string& bmpPath, const std::atomic<bool>* cancel) {
  // A cancel set after this load is not seen by the write that follows.
  const bool cancelled = cancel && cancel->load(std::memory_order_relaxed);
  return !cancelled && WriteBmpFile(bmpPath, image);
}
