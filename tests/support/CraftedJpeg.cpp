#include "support/CraftedJpeg.h"

#include <cstdint>

#include "support/PictureFiles.h"

size_t JpegScanOffset(const std::string& jpeg) {
  if (jpeg.size() < 4 || jpeg.compare(0, 2, "\xff\xd8") != 0) return std::string::npos;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xff) {
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xda) return at;
    at += 2 + ((static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]));
  }
  return std::string::npos;
}

namespace {

// The offset of the scan's data: just after the start-of-scan segment.
size_t ScanDataOffset(const std::string& jpeg) {
  const size_t sos = JpegScanOffset(jpeg);
  if (sos == std::string::npos || sos + 4 > jpeg.size()) return std::string::npos;
  return sos + 2 + ((static_cast<uint8_t>(jpeg[sos + 2]) << 8) | static_cast<uint8_t>(jpeg[sos + 3]));
}

}  // namespace

std::string JpegWithRestartFlood(const std::string& jpeg, int width, int height, int markers) {
  const std::string claimed = JpegWithClaimedSize(jpeg, width, height);
  const size_t sos = JpegScanOffset(claimed);
  const size_t data = ScanDataOffset(claimed);
  if (data == std::string::npos || claimed.size() < data + 2) return {};
  const std::string restartInterval("\xff\xdd\x00\x04\xff\xff", 6);
  std::string flood;
  flood.reserve(static_cast<size_t>(markers) * 4);
  for (int i = 0; i < markers; ++i) {
    flood += "\x12\x34\xff";
    flood += static_cast<char>(0xd0 + i % 8);
  }
  // The scan's own data, the flood, and the end-of-image marker.
  return claimed.substr(0, sos) + restartInterval + claimed.substr(sos, claimed.size() - 2 - sos) + flood + "\xff\xd9";
}

std::string JpegWithJunkScan(const std::string& jpeg, int width, int height, size_t junkBytes) {
  const std::string claimed = JpegWithClaimedSize(jpeg, width, height);
  const size_t data = ScanDataOffset(claimed);
  if (data == std::string::npos) return {};
  std::string junk;
  junk.reserve(junkBytes + junkBytes / 128 + 2);
  uint32_t seed = 20261214;
  while (junk.size() < junkBytes) {
    seed = seed * 1664525 + 1013904223;
    const char byte = static_cast<char>(seed >> 24);
    junk += byte;
    if (byte == '\xff') junk += '\0';
  }
  return claimed.substr(0, data) + junk + "\xff\xd9";
}

std::string JpegWithFillBeforeScan(const std::string& jpeg, size_t fillBytes) {
  const size_t sos = JpegScanOffset(jpeg);
  if (sos == std::string::npos) return {};
  return jpeg.substr(0, sos) + std::string(fillBytes, '\xff') + jpeg.substr(sos);
}

std::vector<JpegCut> JpegCuts(const std::string& jpeg) {
  const size_t scan = JpegScanOffset(jpeg);
  if (scan == std::string::npos || jpeg.size() < scan + 60) return {};
  return {
      {"whole", jpeg, true},
      {"trailer after the end", jpeg + std::string(100000, 'Z') + std::string("\xff\x00", 2), true},
      {"cut in the headers", jpeg.substr(0, scan / 2), false},
      {"cut just after the scan starts", jpeg.substr(0, scan + 20), false},
      {"cut in the middle of the scan", jpeg.substr(0, (scan + jpeg.size()) / 2), false},
      {"cut near the end of the scan", jpeg.substr(0, jpeg.size() - 40), false},
      {"cut before the end marker", jpeg.substr(0, jpeg.size() - 2), false},
      {"empty", "", false},
      {"not a JPEG", "GIF89a........", false},
  };
}
