#include "files/WallpaperBitmap.h"

#include "core/AsciiCase.h"
#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"

bool MakeWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath) {
  RgbImage image;
  bool loaded = false;
  if (FindFolded(picturePath, ".jpg") != std::string_view::npos)
    loaded = DecodeJpegFile(picturePath, image);
  else if (FindFolded(picturePath, ".gif") != std::string_view::npos)
    loaded = DecodeGifFile(picturePath, image);
  return loaded && WriteBmpFile(bmpPath, image);
}
