#include "platform/UrlEncoding.h"

std::string EncodeUrlBytes(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0f];
    } else {
      out += ch;
    }
  }
  return out;
}
