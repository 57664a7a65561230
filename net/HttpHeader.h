#pragma once
// The response header rules of a picture download: where the header ends,
// whether its status line lets the download go on, and the announced length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Whether a header is an interim answer that another follows (HTTP/1.x with a
// 1xx status, such as 100 Continue or 103 Early Hints): one to skip. 101
// Switching Protocols is no such answer: nothing asked for another protocol.
bool IsInterimStatus(std::string_view header);

// A chunk's size from its line of a chunked body (hexadecimal, any number of
// leading zeros, extensions after ";" ignored); false when it is none or
// does not fit 64 bits.
bool ParseChunkSize(std::string_view line, uint64_t& size);

// Finds the empty line that ends a response header in bytes that arrive in
// pieces. A line feed ends a line, and a line with no characters but carriage
// returns ends the header. Copy the finder to try bytes without taking them.
class HeaderEndFinder {
 public:
  // How many of the n bytes belong to the header: all of them, or those up to
  // and including the line feed of the empty line (after which Done() holds).
  size_t Feed(const char* data, size_t n);
  bool Done() const { return m_bDone; }

 private:
  bool m_bLineHasText = false;  // a character other than carriage return came on this line
  bool m_bDone = false;
};

// Catches the value of the first header field of one name (given in lower
// case, without its colon) from bytes that arrive in pieces, however long the
// header: the kept header text may end before the field. A list field's
// lines all count, as one value joined by commas (HTTP's rule for a field
// that comes more than once); maxValueBytes then bounds them together.
class HeaderFieldFinder {
 public:
  enum class Lines { First, All };
  HeaderFieldFinder(std::string_view name, size_t maxValueBytes, Lines lines = Lines::First)
      : m_strName(name), m_nMaxValue(maxValueBytes), m_bList(lines == Lines::All) {}
  void Feed(const char* data, size_t n);
  // The value without the blanks around it; empty when there is none yet or
  // it was too long.
  std::string_view Value() const { return m_bDone || m_bFound ? std::string_view(m_strValue) : std::string_view(); }
  // Whether the field came with a value too long to keep.
  bool TooLong() const { return m_bTooLong; }

 private:
  std::string m_strName;
  size_t m_nMaxValue;
  bool m_bList;
  std::string m_strValue;
  size_t m_nMatched = 0;      // characters of the name and its colon matched at the start of this line
  size_t m_nValueStart = 0;   // where this line's part of the value begins
  bool m_bOtherLine = false;  // this line is some other field
  bool m_bInValue = false;
  bool m_bFound = false;      // a list field's line has ended with its value
  bool m_bDone = false;
  bool m_bTooLong = false;
};

// How an answer's body ends and whether its connection may serve another
// request, by HTTP/1.1's rules, from the whole header fed in pieces.
class ResponseFraming {
 public:
  enum class Body { UntilClose, Length, Chunked };

  void Feed(const char* data, size_t n);
  // Chunked when the last transfer coding is chunked; a length when a valid
  // Content-Length came and no transfer coding; otherwise the body ends when
  // the server closes.
  Body BodyEnd() const;
  // Transfer codings too long to read: where the body ends is unknown (it
  // may be chunked), so the answer cannot be taken.
  bool Unreadable() const { return m_coding.TooLong(); }
  // The body's length when BodyEnd() is Length.
  uint64_t Length() const;
  // An HTTP/1.1 answer without "close" among its Connection options, whose
  // body's end is known: once that body is read, the next request may follow.
  bool AllowsReuse() const;

 private:
  std::string m_strVersion;  // the status line's first 9 bytes ("HTTP/1.1 ")
  HeaderFieldFinder m_length{"content-length", 32};
  HeaderFieldFinder m_coding{"transfer-encoding", 256, HeaderFieldFinder::Lines::All};
  HeaderFieldFinder m_connection{"connection", 256, HeaderFieldFinder::Lines::All};
};
