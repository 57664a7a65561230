#pragma once
// A picture's width and height from its header, read by the libraries that
// decode it (libjpeg, libpng, giflib, libwebp) as soon as the header is in the
// file, for refusing pictures outside the user's dimension limits before the
// rest of them comes.
#include <cstdint>
#include <string>
#include <string_view>

// The width and height the header in bytes announces (JPEG, PNG, GIF or
// WebP, told by its first bytes); false when the bytes are none of these, or
// do not reach the end of the header.
bool ReadPictureDimensions(std::string_view bytes, uint32_t& width, uint32_t& height);

// Limits in pixels, 0 meaning none.
struct DimensionLimits {
  uint32_t minWidth = 0;
  uint32_t minHeight = 0;
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  bool Any() const { return (minWidth | minHeight | maxWidth | maxHeight) != 0; }
};

// Why a picture of width x height is refused ("120x90 is smaller than the
// 200x200 limit", a limit's side that is none shown as "*"); empty when it is
// within the limits.
std::string DimensionsRefusal(uint32_t width, uint32_t height, const DimensionLimits& limits);

// Looks at the first bytes of a picture's file as they come: once
// HEADER_LOOK_BYTES have arrived, and again when the whole body is in should
// the header have run past them. A picture whose header never tells its size
// is not refused.
class DimensionCheck {
 public:
  static constexpr uint64_t HEADER_LOOK_BYTES = 64 * 1024;

  explicit DimensionCheck(const DimensionLimits& limits) : m_limits(limits) {}
  // False once the picture in fd is known to be outside the limits (Refusal
  // says why). received: the bytes in the file so far; whole: the body has
  // ended (received is then not looked at).
  bool Passes(int fd, uint64_t received, bool whole);
  const std::string& Refusal() const { return m_strRefusal; }

 private:
  DimensionLimits m_limits;
  bool m_bDecided = false;
  bool m_bLookedEarly = false;
  std::string m_strRefusal;
};
