// The AVIF decoder given any bytes as a downloaded picture: from memory, and
// from a file with a cancel flag that is never set (the reads the preview and
// the wallpaper make). Both agree, and a decoded picture has exactly the
// pixels its size says.
#include <atomic>
#include <cstdint>

#include "files/AvifDecoder.h"
#include "files/RgbImage.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RgbaImage fromBytes, fromFile;
  const bool decoded = DecodeAvifBytes(data, size, fromBytes);
  const size_t expected =
      decoded ? static_cast<size_t>(fromBytes.nWidth) * static_cast<size_t>(fromBytes.nHeight) * 4 : 0;
  FUZZ_CHECK(fromBytes.pixels.size() == expected);
  FUZZ_CHECK(!decoded || PictureSizeAllowed(fromBytes.nWidth, fromBytes.nHeight));

  const MemoryFile file(data, size);
  const std::atomic<bool> cancel{false};
  FUZZ_CHECK(DecodeAvifFile(file.Path(), fromFile, &cancel) == decoded);
  FUZZ_CHECK(fromFile.pixels == fromBytes.pixels);
  return 0;
}
