#include "files/JpegDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg makes up the rest of a file that ends early; a wallpaper made of
// that is not the picture. Other warnings (stray bytes between markers) are
// common in real files and harmless.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnJpegError(cinfo);
}

// libjpeg reports errors by jumping back here: between setjmp and the last
// library call only plain values are created, so the jump skips no destructor.
bool Decode(FILE* file, RgbImage& out) {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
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
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!PictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  out.pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  out.nWidth = static_cast<int>(cinfo.output_width);
  out.nHeight = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool DecodeJpegFile(const std::string& path, RgbImage& out) {
  out = RgbImage{};
  const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file && Decode(file.get(), out)) return true;
  out = RgbImage{};
  return false;
}

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool ReadAt(int fd, off_t at, unsigned char* out, size_t n) { return pread(fd, out, n, at) == static_cast<ssize_t>(n); }

// The offset just after the header of the first scan (start of scan, FF DA), or -1.
off_t FirstScanOffset(int fd) {
  unsigned char b[4];
  if (!ReadAt(fd, 0, b, 2) || b[0] != 0xff || b[1] != 0xd8) return -1;
  off_t at = 2;
  for (;;) {
    if (!ReadAt(fd, at, b, 2) || b[0] != 0xff) return -1;
    if (b[1] == 0xff) {  // fill bytes before a marker
      ++at;
      continue;
    }
    if (!ReadAt(fd, at + 2, b + 2, 2)) return -1;
    const off_t length = (b[2] << 8) | b[3];
    if (length < 2) return -1;
    if (b[1] == 0xda) return at + 2 + length;
    at += 2 + length;
  }
}

}  // namespace

bool JpegFileComplete(const std::string& path) {
  const Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  const off_t scan = FirstScanOffset(file.fd);
  const off_t size = lseek(file.fd, 0, SEEK_END);
  if (scan < 0 || size < scan + 2) return false;
  // In scan data FF is always followed by 00 or a restart marker, so an FF D9
  // after the first scan's header can only be the end of the picture. Pieces
  // overlap by one byte so that no marker falls between two of them.
  std::vector<unsigned char> piece(64 * 1024);
  off_t end = size;
  while (end - scan >= 2) {
    const off_t start = std::max(scan, end - static_cast<off_t>(piece.size()));
    const size_t n = static_cast<size_t>(end - start);
    if (!ReadAt(file.fd, start, piece.data(), n)) return false;
    for (size_t i = n - 1; i-- > 0;)
      if (piece[i] == 0xff && piece[i + 1] == 0xd9) return true;
    end = start + 1;
  }
  return false;
}
