// The wallpaper conversion's decoders given any bytes as the picture: each
// input is read both as a JPEG (libjpeg) and as a GIF (giflib).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/RgbImage.h"

namespace {

// A decoded picture has exactly the pixels its size says; a refused one none.
void Check(bool decoded, const RgbImage& image) {
  const size_t expected = decoded ? static_cast<size_t>(image.nWidth) * static_cast<size_t>(image.nHeight) * 3 : 0;
  if (image.pixels.size() != expected || (decoded && expected == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoders read files: the input as a file in memory, by its name under /proc.
  const int fd = memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  RgbImage jpeg, gif;
  Check(DecodeJpegFile(path, jpeg), jpeg);
  Check(DecodeGifFile(path, gif), gif);
  close(fd);
  return 0;
}
