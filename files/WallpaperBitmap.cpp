#include "files/WallpaperBitmap.h"

#include "core/AsciiCase.h"
#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"

bool MakeWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath) {
  const std::string lower = FoldedCopy(picturePath);

  RgbImage image;
  bool loaded = false;
  if (lower.find(".jpg") != std::string::npos)
    loaded = DecodeJpegFile(picturePath, image);
  else if (lower.find(".gif") != std::string::npos)
    loaded = DecodeGifFile(picturePath, image);
  return loaded && WriteBmpFile(bmpPath, image);
}
