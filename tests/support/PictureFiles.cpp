/*
 * Builds test pictures in memory, writes them through Qt, giflib and libavif, and patches the size
 * fields of encoded JPEG and AVIF bytes so a file can claim dimensions other than those it holds.
 * GIF frames carry palette indexes in row-major order and are written against one global palette.
 * AVIF encoding converts to RGBA first and returns bytes rather than a file. The byte helpers read
 * and write whole files and report no errors.
 */
#include "PictureFiles.h"

#include <avif/avif.h>
#include <gif_lib.h>

#include <fstream>
#include <sstream>

QImage PatternImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y + 90) % 256));
  return image;
}

QImage SolidImage(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

QColor PixelOf(const RgbImage& image, int x, int y) {
  // Pixels are packed RGB, three bytes each, in rows nWidth pixels long; x 2, y 1 in a 4-wide
  // image starts at byte (1*4+2)*3 = 18. Widening to size_t first keeps the offset from
  // overflowing int.
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.nWidth + x) * 3;
  return QColor(p[0], p[1], p[2]);
}

bool SavePicture(const QImage& image, const std::string& path, const char* format) {
  return image.save(QString::fromStdString(path), format, 95);
}

bool WriteGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<QColor>& palette,
              int background, const std::vector<GifFrameSpec>& frames) {
  int error = 0;
  // With false, an existing file at path is overwritten rather than refused.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  // GIF89a is needed for the graphics control extension that carries transparency.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours;
  for (const QColor& c : palette)
    colours.push_back({static_cast<GifByteType>(c.red()), static_cast<GifByteType>(c.green()),
                       static_cast<GifByteType>(c.blue())});
  // giflib rejects a colour count that is not a power of two and leaves map null, so ok stays
  // false and no frame is written, but the file is still closed.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  bool ok = map && EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, background, map) == GIF_OK;
  for (const GifFrameSpec& f : frames) {
    // Once ok is false every later call is skipped and the loop only runs out. A negative
    // transparent means no extension is written.
    if (ok && f.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = f.transparent;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    }
    // A null colour map makes the frame use the global palette.
    ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK;
    // An interlaced frame's rows go out in the order of its four passes.
    std::vector<int> rows;
    if (f.interlace) {
      // The steps are 8, 8, 4 and 2. For a height of 10 the rows go out as 0, 8, 4, 2, 6, 1, 3, 5,
      // 7, 9, because EGifPutLine takes lines in file order.
      for (int start : {0, 4, 2, 1})
        for (int y = start; y < f.height; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) rows.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      if (!ok) break;
      // f.pixels must hold at least width*height indexes.
      std::vector<GifPixelType> line(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    }
  }
  // Closing stands first in the expression, so it always runs and frees the handle even after a
  // failed write.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

GifFrameSpec PatternFrame(int width, int height, int colours, bool interlace) {
  GifFrameSpec f;
  f.width = width;
  f.height = height;
  f.interlace = interlace;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f.pixels.push_back(static_cast<uint8_t>((x * 3 + y * 5) % colours));
  return f;
}

std::string JpegWithClaimedSize(const std::string& jpegBytes, int width, int height) {
  std::string bytes = jpegBytes;
  // The baseline frame header: FF C0, length, precision, height, width.
  const size_t sof = bytes.find("\xff\xc0");
  // The marker and the eight bytes through the width must all fit; if they don't, the result is
  // empty.
  if (sof == std::string::npos || sof + 9 > bytes.size()) return {};
  // Values are written big-endian: a height of 300 becomes 0x01, 0x2C.
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height & 0xff);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width & 0xff);
  return bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string AvifOf(const QImage& source, int depth, int subsampling) {
  // RGBA8888 lays the bytes out the way AVIF_RGB_FORMAT_RGBA at depth 8 expects.
  const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
  // Any value other than 420, 422 or 400 selects 4:4:4.
  const avifPixelFormat format = subsampling == 420   ? AVIF_PIXEL_FORMAT_YUV420
                                 : subsampling == 422 ? AVIF_PIXEL_FORMAT_YUV422
                                 : subsampling == 400 ? AVIF_PIXEL_FORMAT_YUV400
                                                      : AVIF_PIXEL_FORMAT_YUV444;
  avifImage* image = avifImageCreate(static_cast<uint32_t>(rgba.width()), static_cast<uint32_t>(rgba.height()),
                                     static_cast<uint32_t>(depth), format);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  // The RGB buffer is only read, by avifImageRGBToYUV, and belongs to rgba, which stays alive
  // until the function returns.
  rgb.pixels = const_cast<uint8_t*>(rgba.constBits());
  rgb.rowBytes = static_cast<uint32_t>(rgba.bytesPerLine());
  std::string bytes;
  avifEncoder* encoder = avifEncoderCreate();
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  avifRWData out = AVIF_DATA_EMPTY;
  // A null codec name means no encoder is built in. Any failed step leaves bytes empty, and the
  // cleanup below runs in every case.
  if (avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) && avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK &&
      avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK)
    bytes.assign(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return bytes;
}

std::string AvifWithClaimedSize(const std::string& avif, uint32_t width, uint32_t height) {
  // The image spatial extents box: its name, a version and flags, then the width and height.
  const size_t ispe = avif.find("ispe");
  // ispe is the offset of the name. Version and flags take bytes +4 to +7, the width +8 to +11 and
  // the height +12 to +15.
  if (ispe == std::string::npos || ispe + 16 > avif.size()) return {};
  std::string out = avif;
  for (int i = 0; i < 4; ++i) {
    // The most significant byte goes first: a width of 65536 is written as 00 01 00 00.
    out[ispe + 8 + i] = static_cast<char>(width >> (24 - 8 * i));
    out[ispe + 12 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  return out;
}
