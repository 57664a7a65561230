/*
 * Encodes an RGB image as an uncompressed 24-bit BMP: a 14-byte file header, a 40-byte info
 * header, then the rows bottom-up in blue, green, red order, each padded to four bytes. An empty
 * string means the image was refused, and WriteBmpFile writes nothing then.
 */
#include "files/BmpWriter.h"

#include <cstdint>

#include "platform/FileBytes.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMeter = 2835;  // 72 dots per inch

// Little-endian, as every BMP field is.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

}  // namespace

std::string EncodeBmp(const RgbImage& image) {
  if (!PictureSizeAllowed(image.nWidth, image.nHeight)) return {};
  const size_t width = static_cast<size_t>(image.nWidth);
  const size_t height = static_cast<size_t>(image.nHeight);
  // The pixels must be exactly three bytes each, packed with no row padding.
  if (image.pixels.size() != width * height * 3) return {};
  // Rows round up to a multiple of 4 bytes: a width of 5 gives 15 bytes, padded to 16.
  const size_t rowSize = (width * 3 + 3) & ~size_t{3};
  const size_t imageSize = rowSize * height;
  const size_t fileSize = kFileHeaderSize + kInfoHeaderSize + imageSize;
  // The header holds the file size in 32 bits, so larger files are refused.
  if (fileSize > UINT32_MAX) return {};

  std::string out;
  out.reserve(fileSize);
  out += "BM";
  Put32(out, static_cast<uint32_t>(fileSize));
  Put32(out, 0);  // two reserved words
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
  Put16(out, 1);                               // planes
  Put16(out, 24);                              // bits a pixel
  Put32(out, 0);                               // no compression
  Put32(out, static_cast<uint32_t>(imageSize));
  Put32(out, kPixelsPerMeter);
  Put32(out, kPixelsPerMeter);
  Put32(out, 0);  // no colour table
  Put32(out, 0);

  // y runs from height-1 down to 0, so the bottom row is written first; decrementing inside the
  // test keeps the unsigned index from wrapping.
  for (size_t y = height; y-- > 0;) {
    const uint8_t* src = image.pixels.data() + y * width * 3;
    for (size_t x = 0; x < width; ++x, src += 3) {
      // The source is red, green, blue; the BMP wants blue, green, red.
      out += static_cast<char>(src[2]);
      out += static_cast<char>(src[1]);
      out += static_cast<char>(src[0]);
    }
    out.append(rowSize - width * 3, '\0');
  }
  return out;
}

bool WriteBmpFile(const std::string& path, const RgbImage& image) {
  const std::string bytes = EncodeBmp(image);
  return !bytes.empty() && WriteFileAtomically(path, bytes);
}
