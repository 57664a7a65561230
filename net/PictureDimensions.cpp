#include "net/PictureDimensions.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// How much of a whole picture is looked at for a header that ran past the
// first look: a JPEG's header may follow long metadata (an ICC profile, a
// large thumbnail).
constexpr size_t WHOLE_LOOK_BYTES = 1024 * 1024;

std::string Side(uint32_t pixels) { return pixels == 0 ? "*" : std::to_string(pixels); }

bool StartsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// libjpeg: its errors (a header cut short among them) come back here instead
// of ending the process, and its warnings say nothing.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

bool JpegSize(std::string_view bytes, uint32_t& width, uint32_t& height) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = &JpegFail;
  errors.pub.emit_message = &JpegQuiet;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  // Bytes running out before the frame header end as an error (libjpeg puts
  // an end marker in their place), not as a size.
  const bool read = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  width = cinfo.image_width;
  height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return read;
}

struct PngSource {
  std::string_view bytes;
};

void PngRead(png_structp png, png_bytep out, png_size_t size) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (size > source->bytes.size()) png_error(png, "cut short");
  std::memcpy(out, source->bytes.data(), size);
  source->bytes.remove_prefix(size);
}

// libpng prints an error whose handler returns: this one goes straight back
// to the read, as its warnings go nowhere.
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

bool PngSize(std::string_view bytes, uint32_t& width, uint32_t& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  PngSource source{bytes};
  bool read = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &source, &PngRead);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    read = true;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return read;
}

int GifRead(GifFileType* gif, GifByteType* out, int size) {
  auto* rest = static_cast<std::string_view*>(gif->UserData);
  const size_t n = std::min(rest->size(), static_cast<size_t>(std::max(size, 0)));
  std::memcpy(out, rest->data(), n);
  rest->remove_prefix(n);
  return static_cast<int>(n);
}

// The logical screen's size, which the file's header gives.
bool GifSize(std::string_view bytes, uint32_t& width, uint32_t& height) {
  int error = 0;
  std::string_view rest = bytes;
  GifFileType* gif = DGifOpen(&rest, &GifRead, &error);
  if (!gif) return false;
  width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
  height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
  DGifCloseFile(gif, &error);
  return true;
}

bool WebpSize(std::string_view bytes, uint32_t& width, uint32_t& height) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h)) return false;
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(h);
  return true;
}

}  // namespace

bool ReadPictureDimensions(std::string_view bytes, uint32_t& width, uint32_t& height) {
  width = height = 0;
  bool read = false;
  if (StartsWith(bytes, "\xFF\xD8")) {
    read = JpegSize(bytes, width, height);
  } else if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) {
    read = PngSize(bytes, width, height);
  } else if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) {
    read = GifSize(bytes, width, height);
  } else if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") {
    read = WebpSize(bytes, width, height);
  }
  return read && width > 0 && height > 0;
}

std::string DimensionsRefusal(uint32_t width, uint32_t height, const DimensionLimits& limits) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if ((limits.minWidth != 0 && width < limits.minWidth) || (limits.minHeight != 0 && height < limits.minHeight))
    return size + " is smaller than the " + Side(limits.minWidth) + "x" + Side(limits.minHeight) + " limit";
  if ((limits.maxWidth != 0 && width > limits.maxWidth) || (limits.maxHeight != 0 && height > limits.maxHeight))
    return size + " is larger than the " + Side(limits.maxWidth) + "x" + Side(limits.maxHeight) + " limit";
  return {};
}

bool DimensionCheck::Passes(int fd, uint64_t received, bool whole) {
  if (m_bDecided) return m_strRefusal.empty();
  if (!whole && (m_bLookedEarly || received < HEADER_LOOK_BYTES)) return true;
  m_bLookedEarly = true;
  // No more than the file holds: most pictures are far smaller than the
  // whole look's bound.
  struct stat file {};
  const uint64_t size = whole && fstat(fd, &file) == 0 && file.st_size > 0 ? static_cast<uint64_t>(file.st_size) : 1;
  const uint64_t look = whole ? std::min<uint64_t>(size, WHOLE_LOOK_BYTES) : HEADER_LOOK_BYTES;
  std::string bytes(static_cast<size_t>(look), '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  uint32_t width = 0, height = 0;
  if (n <= 0 || !ReadPictureDimensions(std::string_view(bytes.data(), static_cast<size_t>(n)), width, height)) {
    // Not yet told: the whole body may tell; once it is in, nothing will.
    m_bDecided = whole;
    return true;
  }
  m_bDecided = true;
  m_strRefusal = DimensionsRefusal(width, height, m_limits);
  return m_strRefusal.empty();
}
