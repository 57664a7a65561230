#pragma once
// JPEG files decoded with libjpeg: whole for the wallpaper conversion, or at
// one of libjpeg's own reduced scales for the preview. A file that ends before
// its end-of-image marker (a download cut short) is refused: libjpeg makes up
// the rest of such a file and says so with its end-of-data warning, which is
// taken as the failure it is.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "files/RgbImage.h"

// Each scan of a JPEG is a pass over every block of the components it holds,
// and nothing keeps a file from repeating its scans: one forged with
// thousands of them holds a decode for minutes. No real picture has nearly
// kMaxJpegScans scans (a progressive one has about ten); and the blocks of
// all its scans together stay within kMaxJpegScanBlocks, about twenty passes
// over every component of the largest picture allowed, so that no JPEG costs
// much more than a real picture of that size.
constexpr int kMaxJpegScans = 1000;
constexpr int64_t kMaxJpegScanBlocks = 64LL * 1024 * 1024;

// Asked once the header is read, with the picture's own size: the least width
// and height the caller needs. Never more than the picture's own size is decoded.
using JpegSizeWanted = std::function<void(int width, int height, int& minWidth, int& minHeight)>;

// Decodes the JPEG read from file at the smallest of libjpeg's scales (an
// eighth, two eighths, ... the whole) that is at least the size wanted, in
// red, green and blue (grey and CMYK pictures converted). width and height
// receive the picture's own size. False, with out empty, for a file that is
// not a JPEG, is broken, ends before its end-of-image marker, is larger than
// kMaxPicturePixels, needs more than kMaxPictureBytes of libjpeg's buffers,
// has more than kMaxJpegScans scans or kMaxJpegScanBlocks blocks in its scans,
// or once *cancel (when given) turns true.
bool DecodeJpeg(std::FILE* file, const JpegSizeWanted& wanted, const std::atomic<bool>* cancel, RgbImage& out,
                int& width, int& height);

// The whole picture at path, with the failures of DecodeJpeg.
bool DecodeJpegFile(const std::string& path, RgbImage& out, const std::atomic<bool>* cancel = nullptr);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
// A file for DecodeJpeg, closed when dropped.
using JpegFile = std::unique_ptr<std::FILE, FileCloser>;

// The file at path, open at its start, when it begins with the start-of-image
// marker every JPEG begins with; null when it does not or cannot be opened.
JpegFile OpenJpegFile(const std::string& path);
