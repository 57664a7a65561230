// The first bytes of a downloading picture, as the width and height limits
// look at them: any server's bytes, cut anywhere. The libraries' errors come
// back as "not told", never as an end of the process; a size told is never 0
// and stays the same as more of the picture comes.
//
// Input: the picture's first bytes.
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "net/PictureDimensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view bytes = input.Rest();
  uint32_t width = 0, height = 0;
  if (!ReadPictureDimensions(bytes, width, height)) return 0;
  FUZZ_CHECK(width > 0 && height > 0);
  FUZZ_CHECK(DimensionsRefusal(width, height, {width, height, width, height}).empty());
  FUZZ_CHECK(!DimensionsRefusal(width, height, {width + 1, 0, 0, 0}).empty());
  // Every shorter cut of a header that told: it tells nothing, or the same size.
  for (size_t cut = 0; cut < bytes.size() && cut < 64; ++cut) {
    uint32_t w = 0, h = 0;
    if (ReadPictureDimensions(bytes.substr(0, cut), w, h)) FUZZ_CHECK(w == width && h == height);
  }
  return 0;
}
