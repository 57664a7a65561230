/*
 * These helpers build test JPEGs by walking a real file's segments. A segment starts with an FF
 * marker and, except for SOI and EOI, has a two-byte big-endian length that counts itself.
 * JpegScanOffset and ScanDataOffset find where the first scan starts and where its data begins.
 * The crafting functions splice new bytes at those points and end the result with an EOI marker.
 * FindScans also steps through each scan's entropy-coded data, so that JpegWithScans can find and
 * repeat the last scan of a progressive file.
 */
#include "support/CraftedJpeg.h"

#include <QBuffer>
#include <QImageWriter>
#include <cstdint>

#include "support/PictureFiles.h"

size_t JpegScanOffset(const std::string& jpeg) {
  // Anything shorter than 4 bytes, or not starting with SOI, gives npos.
  if (jpeg.size() < 4 || jpeg.compare(0, 2, "\xff\xd8") != 0) return std::string::npos;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xff) {
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xda) return at;
    // The next segment starts 2 + length bytes on. For example, an APP0 at offset 2 with length 16
    // leads to offset 20. The walk stops at the first byte that is not FF.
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
  // The data must leave room for the two bytes dropped from the end.
  if (data == std::string::npos || claimed.size() < data + 2) return {};
  // A DRI segment: length 4 and a restart interval of 0xFFFF, inserted just before the
  // start-of-scan.
  const std::string restartInterval("\xff\xdd\x00\x04\xff\xff", 6);
  std::string flood;
  flood.reserve(static_cast<size_t>(markers) * 4);
  for (int i = 0; i < markers; ++i) {
    flood += "\x12\x34\xff";
    // Each unit is two data bytes, then FF and RST0 to RST7 in turn. Marker 9, for example, uses
    // 0xd1.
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
  // Each FF adds a stuffed 00. FF comes about once in 256 bytes, so 1/128 extra is enough room.
  junk.reserve(junkBytes + junkBytes / 128 + 2);
  // The fixed seed gives the same junk on every run.
  uint32_t seed = 20261214;
  while (junk.size() < junkBytes) {
    // A linear congruential step, wrapping at 32 bits. Only the top byte of each state is used.
    seed = seed * 1664525 + 1013904223;
    const char byte = static_cast<char>(seed >> 24);
    junk += byte;
    // Because the stuffed zero counts toward junkBytes, the junk can be one byte longer than
    // asked.
    if (byte == '\xff') junk += '\0';
  }
  return claimed.substr(0, data) + junk + "\xff\xd9";
}

std::string JpegWithFillBeforeScan(const std::string& jpeg, size_t fillBytes) {
  const size_t sos = JpegScanOffset(jpeg);
  if (sos == std::string::npos) return {};
  // The fill bytes go directly before the FF DA marker.
  return jpeg.substr(0, sos) + std::string(fillBytes, '\xff') + jpeg.substr(sos);
}

std::vector<JpegCut> JpegCuts(const std::string& jpeg) {
  const size_t scan = JpegScanOffset(jpeg);
  // The scan must have at least 60 bytes after its start, so that the cuts at scan + 20 and at
  // size - 40 both fall inside it.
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

namespace {

// The index is not checked: callers test the size first.
uint8_t ByteAt(const std::string& s, size_t at) { return static_cast<uint8_t>(s[at]); }

// Where each scan (its start-of-scan segment and its data) begins, and where
// the end-of-image marker is; npos for the latter when the file has none.
size_t FindScans(const std::string& jpeg, std::vector<size_t>& scans) {
  // The walk starts after SOI. It returns npos when it meets a byte that is not a marker, or when
  // the file ends before EOI.
  size_t at = 2;
  while (at + 2 <= jpeg.size() && ByteAt(jpeg, at) == 0xff) {
    const uint8_t marker = ByteAt(jpeg, at + 1);
    if (marker == 0xd9) return at;
    // A segment header cut short ends the walk with no EOI.
    if (at + 4 > jpeg.size()) break;
    const size_t end = at + 2 + ((ByteAt(jpeg, at + 2) << 8) | ByteAt(jpeg, at + 3));
    if (marker != 0xda) {
      at = end;
      continue;
    }
    scans.push_back(at);
    // The data runs to the next marker that is neither a stuffed FF nor a restart.
    at = end;
    // FF 00 (a stuffed byte) and FF D0 to FF D7 (restart markers) stay in the data. Any other
    // marker, such as FF C4, ends it.
    while (at + 1 < jpeg.size() &&
           !(ByteAt(jpeg, at) == 0xff && ByteAt(jpeg, at + 1) != 0 && (ByteAt(jpeg, at + 1) & 0xf8) != 0xd0))
      ++at;
  }
  return std::string::npos;
}

}  // namespace

std::string JpegWithScans(const std::string& progressiveJpeg, int scans) {
  std::vector<size_t> starts;
  const size_t end = FindScans(progressiveJpeg, starts);
  // A file with no EOI, with no scans, or with more scans than asked gives an empty result.
  if (end == std::string::npos || starts.empty() || static_cast<int>(starts.size()) > scans) return {};
  // The last scan runs from its SOS up to EOI.
  const std::string last = progressiveJpeg.substr(starts.back(), end - starts.back());
  std::string out = progressiveJpeg.substr(0, end);
  out.reserve(end + last.size() * (scans - starts.size()) + 2);
  // For example, with 10 scans found and 12 asked, two copies are appended. Bytes after the
  // original EOI are dropped.
  for (size_t n = starts.size(); n < static_cast<size_t>(scans); ++n) out += last;
  return out + "\xff\xd9";
}

std::string ProgressiveJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  // A failed write gives an empty string.
  if (!writer.write(image)) return {};
  return bytes.toStdString();
}
