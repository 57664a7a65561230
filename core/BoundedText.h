#pragma once
// Writes into the fixed zero-terminated text buffers of the records. Every
// write is bounded by the buffer; text that does not fit is refused, never cut.
#include <cstddef>
#include <cstring>
#include <string_view>

template <size_t N>
bool CopyBounded(char (&dst)[N], std::string_view src) {
  static_assert(N > 0);
  if (src.size() > N - 1 || src.find('\0') != std::string_view::npos) return false;
  std::memcpy(dst, src.data(), src.size());
  std::memset(dst + src.size(), 0, N - src.size());
  return true;
}

// The text of a fixed buffer up to its terminator (or its whole width when it has none).
template <size_t N>
std::string_view BoundedView(const char (&src)[N]) {
  const void* end = std::memchr(src, 0, N);
  return std::string_view(src, end ? static_cast<const char*>(end) - src : N);
}
