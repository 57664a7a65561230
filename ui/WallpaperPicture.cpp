#include "ui/WallpaperPicture.h"

#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstring>

#include "files/BmpWriter.h"
#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "ui/PictureReader.h"

namespace {

bool IsGifFile(const std::string& path) {
  char head[6] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return n == sizeof head && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// image comes as ReadWholePicture gives it, RGB32 or premultiplied ARGB32:
// the colours of either are the picture over black.
void ToRgb(const QImage& image, RgbImage& out) {
  out.nWidth = image.width();
  out.nHeight = image.height();
  out.pixels.resize(static_cast<size_t>(out.nWidth) * static_cast<size_t>(out.nHeight) * 3);
  uint8_t* to = out.pixels.data();
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x, to += 3) {
      to[0] = static_cast<uint8_t>(qRed(row[x]));
      to[1] = static_cast<uint8_t>(qGreen(row[x]));
      to[2] = static_cast<uint8_t>(qBlue(row[x]));
    }
  }
}

bool ReadAny(const std::string& path, RgbImage& out, const std::atomic<bool>* cancel) {
  if (OpenJpegFile(path)) return DecodeJpegFile(path, out, cancel);
  if (IsGifFile(path)) return DecodeGifFile(path, out);
  const QImage image = ReadWholePicture(QFile::decodeName(path.c_str()), cancel);
  if (image.isNull()) return false;
  ToRgb(image, out);
  return true;
}

}  // namespace

bool MakeAnyWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath,
                            const std::atomic<bool>* cancel) {
  RgbImage image;
  return ReadAny(picturePath, image, cancel) && !Cancelled(cancel) && WriteBmpFile(bmpPath, image);
}
