// The wallpaper conversion's decoders given any bytes as the picture: each
// input is read both as a JPEG (libjpeg) and as a GIF (giflib), as the
// conversion by name reads it, and converted as the conversion by content
// does (any picture the preview reads), into a bitmap Qt reads back.
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/RgbImage.h"
#include "fuzz/FuzzInput.h"
#include "ui/WallpaperPicture.h"

namespace {

// A decoded picture has exactly the pixels its size says; a refused one none.
void Check(bool decoded, const RgbImage& image) {
  const size_t expected = decoded ? static_cast<size_t>(image.nWidth) * static_cast<size_t>(image.nHeight) * 3 : 0;
  FUZZ_CHECK(image.pixels.size() == expected);
  FUZZ_CHECK(!decoded || expected != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  RgbImage jpeg, gif;
  Check(DecodeJpegFile(file.Path(), jpeg), jpeg);
  Check(DecodeGifFile(file.Path(), gif), gif);

  const std::string bitmap = ScratchFolder() + "Wallpaper.bmp";
  std::remove(bitmap.c_str());
  if (MakeAnyWallpaperBitmap(file.Path(), bitmap)) FUZZ_CHECK(!QImage(QString::fromStdString(bitmap)).isNull());
  return 0;
}
