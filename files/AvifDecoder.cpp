#include "files/AvifDecoder.h"

#include <avif/avif.h>

#include <memory>

#include "files/RgbImage.h"
#include "platform/FileBytes.h"

namespace {

struct DecoderCloser {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderCloser>;

// A reader of the file whose reads fail once the decode is cancelled. libavif
// reads a picture's data just before it decodes it, and each cell of a
// picture made of a grid of cells apart.
struct CancellableIo {
  avifIO io;  // first: libavif's pointer to it is a pointer to the whole
  avifIO* inner;
  const std::atomic<bool>* cancel;
};

avifResult ReadUnlessCancelled(avifIO* io, uint32_t flags, uint64_t offset, size_t size, avifROData* out) {
  auto* self = reinterpret_cast<CancellableIo*>(io);
  if (self->cancel->load(std::memory_order_relaxed)) return AVIF_RESULT_IO_ERROR;
  return self->inner->read(self->inner, flags, offset, size, out);
}

void DestroyCancellable(avifIO* io) {
  auto* self = reinterpret_cast<CancellableIo*>(io);
  avifIODestroy(self->inner);
  delete self;
}

avifIO* CancellableReader(avifIO* inner, const std::atomic<bool>* cancel) {
  auto* self = new CancellableIo{};
  self->io.destroy = DestroyCancellable;
  self->io.read = ReadUnlessCancelled;
  self->io.sizeHint = inner->sizeHint;
  self->io.persistent = inner->persistent;
  self->inner = inner;
  self->cancel = cancel;
  return &self->io;
}

// What the decoder's planes of image take: luma, the two chroma planes at
// their subsampling, and alpha, at one or two bytes a sample.
uint64_t PlaneBytes(const avifImage& image, bool alpha) {
  const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
  uint64_t samples = pixels;
  switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444:
      samples += 2 * pixels;
      break;
    case AVIF_PIXEL_FORMAT_YUV422:
      samples += pixels;
      break;
    case AVIF_PIXEL_FORMAT_YUV420:
      samples += pixels / 2;
      break;
    default:  // monochrome
      break;
  }
  if (alpha) samples += pixels;
  return samples * (image.depth > 8 ? 2 : 1);
}

// Both the container's claim (before anything is decoded) and the decoded
// picture itself (the AV1 data may disagree with the container) are held to this.
bool WithinLimits(const avifImage& image, bool alpha) {
  return PictureSizeAllowed(image.width, image.height) &&
         PlaneBytes(image, alpha) <= static_cast<uint64_t>(kMaxPictureBytes);
}

bool Decode(avifIO* io, RgbaImage& out) {
  const Decoder decoder(avifDecoderCreate());
  if (!decoder) {
    avifIODestroy(io);
    return false;
  }
  avifDecoderSetIO(decoder.get(), io);  // the decoder owns it from here
  // The AV1 decoder refuses a larger frame before allocating it.
  decoder->imageSizeLimit = static_cast<uint32_t>(kMaxPicturePixels);
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // Files that break the letter of the format but not its sense, as browsers take them.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) return false;
  if (!WithinLimits(*decoder->image, decoder->alphaPresent)) return false;
  if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) return false;
  const avifImage& image = *decoder->image;
  if (!WithinLimits(image, image.alphaPlane != nullptr)) return false;

  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.rowBytes = image.width * 4;
  out.pixels.resize(static_cast<size_t>(rgb.rowBytes) * image.height);
  rgb.pixels = out.pixels.data();
  if (avifImageYUVToRGB(&image, &rgb) != AVIF_RESULT_OK) return false;
  out.nWidth = static_cast<int>(image.width);
  out.nHeight = static_cast<int>(image.height);
  out.bAlpha = image.alphaPlane != nullptr;
  return true;
}

bool Finish(bool decoded, RgbaImage& out) {
  if (!decoded) out = RgbaImage{};
  return decoded;
}

}  // namespace

bool IsAvifFile(const std::string& path) {
  // The file type box comes first; 4 KiB holds it with any real list of brands.
  const std::string head = ReadFirstBytes(path, 4096);
  const avifROData data{reinterpret_cast<const uint8_t*>(head.data()), head.size()};
  return avifPeekCompatibleFileType(&data) == AVIF_TRUE;
}

bool DecodeAvifFile(const std::string& path, RgbaImage& out, const std::atomic<bool>* cancel) {
  out = RgbaImage{};
  avifIO* io = avifIOCreateFileReader(path.c_str());
  if (!io) return false;
  return Finish(Decode(cancel ? CancellableReader(io, cancel) : io, out), out);
}

bool DecodeAvifBytes(const uint8_t* data, size_t size, RgbaImage& out) {
  out = RgbaImage{};
  avifIO* io = avifIOCreateMemoryReader(data, size);
  if (!io) return false;
  return Finish(Decode(io, out), out);
}
