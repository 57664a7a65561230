/*
 * Reads a picture, identified by its content, into a packed RGB buffer and writes it as the
 * wallpaper bitmap. ReadAny sniffs the first bytes, sends JPEG and GIF to their own decoders and
 * everything else to ReadWholePicture, whose image ToRgb flattens. MakeAnyWallpaperBitmap writes
 * only after a successful read.
 */
#include "ui/WallpaperPicture.h"

#include <QFile>
#include <QImage>
#include <string_view>

#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/WallpaperBitmap.h"
#include "net/PictureType.h"
#include "platform/FileBytes.h"
#include "ui/PictureReader.h"

namespace {

// image comes as ReadWholePicture gives it, RGB32 or premultiplied ARGB32:
// the colours of either are the picture over black.
void ToRgb(const QImage& image, RgbImage& out) {
  out.nWidth = image.width();
  out.nHeight = image.height();
  // Three bytes per pixel (red, green, blue), row after row with no padding: a 4 by 2 picture
  // takes 24 bytes. The sizes widen to size_t before they are multiplied.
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
  const std::string head = ReadFirstBytes(path, PICTURE_SNIFF_BYTES);
  const std::string_view format = PictureExtensionOfBytes(head);
  // The file name is never consulted, so a JPEG saved as .png still goes to the JPEG decoder.
  if (format == ".jpg") return DecodeJpegFile(path, out, cancel);
  if (format == ".gif") return DecodeGifFile(path, out);
  const QImage image = ReadWholePicture(QFile::decodeName(path.c_str()), cancel);
  if (image.isNull()) return false;
  ToRgb(image, out);
  return true;
}

}  // namespace

bool MakeAnyWallpaperBitmap(const std::string& picturePath, const std::string& bmpPath,
                            const std::atomic<bool>* cancel) {
  RgbImage image;
  return ReadAny(picturePath, image, cancel) && WriteWallpaperBitmap(image, bmpPath, cancel);
}
