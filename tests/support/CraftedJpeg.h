#pragma once
// JPEG files crafted from a real one, the way a hostile or broken download
// can be: each takes the bytes of a baseline JPEG (as Qt writes one) and
// changes its segments. Empty when the bytes are not such a JPEG.
#include <QImage>
#include <string>
#include <vector>

// Claims width x height, asks for a restart marker every 65535 units, and
// follows the scan with markers restart markers (cycling RST0..RST7), each
// after two bytes of data: far more than the picture has room for.
std::string JpegWithRestartFlood(const std::string& jpeg, int width, int height, int markers);
// Claims width x height and puts junkBytes of pseudo-random bytes in place
// of the scan's data (no markers among them: each FF is stuffed, as in data).
std::string JpegWithJunkScan(const std::string& jpeg, int width, int height, size_t junkBytes);
// fillBytes fill bytes (FF) before the start-of-scan marker: a valid file.
std::string JpegWithFillBeforeScan(const std::string& jpeg, size_t fillBytes);
// A progressive JPEG (as Qt writes one with progressive scans asked for)
// made to hold scans scans, its last scan repeated: each repeat is a pass
// over the whole picture that adds nothing, which libjpeg only warns about.
// Empty when jpeg has no scans or already has more.
std::string JpegWithScans(const std::string& progressiveJpeg, int scans);
// The JPEG of image written progressively by Qt.
std::string ProgressiveJpeg(const QImage& image);
// The offset of the start-of-scan marker, found by the segments' lengths; npos when none.
size_t JpegScanOffset(const std::string& jpeg);

struct JpegCut {
  const char* name;
  std::string bytes;
  bool whole;  // the picture is all there
};
// The ways a download leaves a JPEG: whole, with bytes after its end, cut in
// its headers, at the start, in the middle and near the end of its scan, and
// just before its end marker; and files that are no JPEG at all. Empty when
// jpeg has no scan.
std::vector<JpegCut> JpegCuts(const std::string& jpeg);
