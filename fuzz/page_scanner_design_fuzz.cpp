// The page scanner with its original rule: each img tag's src value alone
// (ModernPictures=0; see PageScanInput.h).
#include "fuzz/PageScanInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ScanPageInput(data, size, {false, false});
}
