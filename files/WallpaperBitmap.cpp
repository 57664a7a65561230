#include "files/WallpaperBitmap.h"

#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"

bool MakeWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath) {
  std::string lower = picturePath;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  RgbImage image;
  bool loaded = false;
  if (lower.find(".jpg") != std::string::npos)
    loaded = DecodeJpegFile(picturePath, image);
  else if (lower.find(".gif") != std::string::npos)
    loaded = DecodeGifFile(picturePath, image);
  return loaded && WriteBmpFile(bmpPath, image);
}
