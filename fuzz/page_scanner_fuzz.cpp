// The page scanner with today's rules: srcset and lazy loading before the src
// value, and a thumbnail's linked full-size picture (see PageScanInput.h).
#include "fuzz/PageScanInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ScanPageInput(data, size, {true, true});
}
