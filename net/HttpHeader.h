#pragma once
// The response header rules of a picture download: where the header ends,
// whether its status line lets the download go on, and the announced length.
#include <cstddef>
#include <cstdint>

// Bytes of header text a download keeps: 767 characters and the terminator.
constexpr size_t HEADER_TEXT_SIZE = 768;

// 2 for "200", 3 for "206", 11 for "404" (looked for in that order in the
// status line), 0 for anything else or a status line that is empty or 31
// characters or longer (carriage return included).
int CheckStatusLine(const char* header);

// The length announced by the first "Content-Length" field, or 0 when there is
// none. The field is the first header line whose name is "Content-Length" in
// any capitalisation; its value must end within 31 characters of the name. 64 bits wide so that an announcement beyond 4 GiB stays beyond every
// 32-bit limit instead of wrapping to a small size; a negative value is none.
uint64_t ParseContentLength(const char* header);

// Finds the empty line that ends a response header in bytes that arrive in
// pieces. Each line counts its characters other than carriage return; a line
// feed ends a line, and a line of no characters ends the header. Copy the
// finder to try bytes without taking them.
class HeaderEndFinder {
 public:
  // How many of the n bytes belong to the header: all of them, or those up to
  // and including the line feed of the empty line (after which Done() holds).
  size_t Feed(const char* data, size_t n);
  bool Done() const { return m_bDone; }

 private:
  unsigned m_nLineCount = 0;
  bool m_bDone = false;
};
