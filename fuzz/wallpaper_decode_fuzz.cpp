// The wallpaper conversion's decoders given any bytes as the picture: each
// input is read both as a JPEG (libjpeg) and as a GIF (giflib).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/GifDecoder.h"
#include "files/JpegDecoder.h"
#include "files/RgbImage.h"

namespace {

// The decoders read files: one for the whole run, written anew for each input.
const std::string& InputPath() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "wallpaper_decode_fuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    static const std::string folder = dir;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return dir + "/picture";
  }();
  return path;
}

// A decoded picture has exactly the pixels its size says; a refused one none.
void Check(bool decoded, const RgbImage& image) {
  const size_t expected = decoded ? static_cast<size_t>(image.nWidth) * static_cast<size_t>(image.nHeight) * 3 : 0;
  if (image.pixels.size() != expected || (decoded && expected == 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  RgbImage jpeg, gif;
  Check(DecodeJpegFile(InputPath(), jpeg), jpeg);
  Check(DecodeGifFile(InputPath(), gif), gif);
  return 0;
}
