#include "platform/UrlEncoding.h"

namespace {

// Printable bytes that may not stand in a URL as they are: strict servers
// refuse a request line that holds them.
bool IsUnsafePrintable(unsigned char c) {
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string EncodeUrlBytes(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || IsUnsafePrintable(c)) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0f];
    } else {
      out += ch;
    }
  }
  return out;
}
