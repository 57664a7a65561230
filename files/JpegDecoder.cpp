#include "files/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct ProgressMonitor {
  jpeg_progress_mgr pub;
  const std::atomic<bool>* cancel;  // may be null
  int scan;                         // the last scan counted
  uint64_t blocks;                  // the blocks of the scans met so far
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg makes up the rest of a file that ends early; a picture made of that
// is not the picture. Other warnings (stray bytes between markers, a damaged
// stretch of data) are common in real files and leave the rest readable.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) OnJpegError(cinfo);
  ++cinfo->err->num_warnings;
}

// libjpeg calls this between rows and when it has met another scan: a
// cancelled decode ends there, and so does a file whose scans (each a pass
// over every block of the components it holds) go beyond what a real picture
// has, before the pass that would go beyond is made.
void OnJpegProgress(j_common_ptr cinfo) {
  auto* monitor = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
  if (monitor->cancel && monitor->cancel->load(std::memory_order_relaxed)) OnJpegError(cinfo);
  if (!cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number == monitor->scan) return;
  monitor->scan = d->input_scan_number;
  if (monitor->scan > kMaxJpegScans) OnJpegError(cinfo);
  for (int i = 0; i < d->comps_in_scan; ++i)
    monitor->blocks += static_cast<uint64_t>(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
  if (monitor->blocks > static_cast<uint64_t>(kMaxJpegScanBlocks)) OnJpegError(cinfo);
}

// The least n for which the side scaled by n/8 (rounded up, as libjpeg does)
// is at least wanted; 8 when the whole side is wanted, although rounding up
// gives small pictures their whole size at lesser scales too.
unsigned EighthsFor(unsigned side, int wanted) {
  if (wanted >= 0 && static_cast<unsigned>(wanted) >= side) return 8;
  for (unsigned n = 1; n < 8; ++n)
    if ((static_cast<uint64_t>(side) * n + 7) / 8 >= static_cast<uint64_t>(wanted > 0 ? wanted : 1)) return n;
  return 8;
}

// CMYK as Adobe's programs store it, inverted: full ink is 0.
void CmykToRgb(const JSAMPLE* cmyk, uint8_t* rgb, unsigned width) {
  for (unsigned x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const int k = cmyk[3];
    rgb[0] = static_cast<uint8_t>(k * cmyk[0] / 255);
    rgb[1] = static_cast<uint8_t>(k * cmyk[1] / 255);
    rgb[2] = static_cast<uint8_t>(k * cmyk[2] / 255);
  }
}

// A Huffman-coded picture takes at least one bit for each 8x8 block of each
// of its colour components, in sequential and progressive files alike. A file
// smaller than that cannot be the picture its header claims (the header is
// forged, or the download was cut short). True for a stream of unknown length.
bool FileCanHold(std::FILE* file, const jpeg_decompress_struct& cinfo) {
  if (cinfo.arith_code) return true;  // arithmetic coding can take less
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo.num_components; ++i)
    blocks += static_cast<uint64_t>(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return true;
  const long size = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0) return false;
  return size < 0 || static_cast<uint64_t>(size) >= blocks / 8;
}

// libjpeg reports errors by jumping back here: every object with a destructor
// (out, cmykRow) is made before setjmp, and between setjmp and the last library
// call only plain values are created, so the jump skips no destructor.
bool Decode(std::FILE* file, const JpegSizeWanted& wanted, const std::atomic<bool>* cancel, RgbImage& out, int& width,
            int& height, std::vector<JSAMPLE>& cmykRow) {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  ProgressMonitor monitor{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.emit_message = OnJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Without a backing store this makes libjpeg fail rather than allocate
  // more, for the whole-picture buffers of progressive files too.
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes);
  monitor.pub.progress_monitor = OnJpegProgress;
  monitor.cancel = cancel;
  cinfo.progress = &monitor.pub;
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Both before anything of the picture's size is allocated.
  if (!PictureSizeAllowed(cinfo.image_width, cinfo.image_height) || !FileCanHold(file, cinfo)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  int minWidth = width, minHeight = height;
  wanted(width, height, minWidth, minHeight);
  const unsigned eighths = std::max(EighthsFor(cinfo.image_width, minWidth), EighthsFor(cinfo.image_height, minHeight));
  // The whole picture as 1/1, which libjpeg reads differently from 8/8 (its
  // subsampled colours upsampled rather than decoded at twice the scale).
  cinfo.scale_num = eighths == 8 ? 1 : eighths;
  cinfo.scale_denom = eighths == 8 ? 1 : 8;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  out.pixels.resize(stride * cinfo.output_height);
  if (cmyk) cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* rgb = out.pixels.data() + stride * cinfo.output_scanline;
    JSAMPROW row = cmyk ? cmykRow.data() : rgb;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) OnJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    if (cmyk) CmykToRgb(row, rgb, cinfo.output_width);
  }
  out.nWidth = static_cast<int>(cinfo.output_width);
  out.nHeight = static_cast<int>(cinfo.output_height);
  // Reads on to the end-of-image marker: a file cut short after its last row is found here.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(std::FILE* file, const JpegSizeWanted& wanted, const std::atomic<bool>* cancel, RgbImage& out,
                int& width, int& height) {
  out = RgbImage{};
  width = height = 0;
  std::vector<JSAMPLE> cmykRow;
  if (file && Decode(file, wanted, cancel, out, width, height, cmykRow)) return true;
  out = RgbImage{};
  width = height = 0;
  return false;
}

bool DecodeJpegFile(const std::string& path, RgbImage& out, const std::atomic<bool>* cancel) {
  const JpegFile file(std::fopen(path.c_str(), "rb"));
  int width = 0, height = 0;
  return DecodeJpeg(file.get(), [](int, int, int&, int&) {}, cancel, out, width, height);
}

JpegFile OpenJpegFile(const std::string& path) {
  JpegFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  const int first = std::fgetc(file.get());
  const int second = std::fgetc(file.get());
  if (first != 0xff || second != 0xd8 || std::fseek(file.get(), 0, SEEK_SET) != 0) return nullptr;
  return file;
}
