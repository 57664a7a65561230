#pragma once
// A picture download's response header as it arrives in pieces: where it
// ends, its first 767 characters, its Location, Content-Encoding,
// Content-Type and Retry-After fields and its body's framing (caught
// wherever they stand, however long the header), and how many of its bytes
// came. Interim (1xx) answers
// before it are read into it and then given up for the next.
#include <cstddef>
#include <string_view>

#include "net/HttpHeader.h"
#include "net/PictureType.h"
#include "net/Redirection.h"
#include "net/RefusedAnswer.h"

// A header that never reaches its empty line is given up after this many
// bytes, so a misbehaving server cannot hold a worker for ever; the trailer
// of a chunked body has the same bound.
constexpr size_t HEADER_BYTE_LIMIT = 64 * 1024;
// Interim answers a server may send before its final one; one or two is
// what servers send (100 Continue, 103 Early Hints).
constexpr int MAX_INTERIM_ANSWERS = 8;

class ResponseHeader {
 public:
  // How many of the n bytes belong to the header, without taking them: all of
  // them, or those up to and including the line feed of its empty line.
  size_t HeaderPart(const char* data, size_t n) const;
  // Takes the header's part of the n bytes (as HeaderPart counts it) and
  // returns its size; what follows it is the body's and left alone.
  size_t Take(const char* data, size_t n);

  // Forgets the whole interim answer taken so far, to take the next answer
  // in its place; false when there have been MAX_INTERIM_ANSWERS already.
  // HEADER_BYTE_LIMIT bounds them all together.
  bool NextAfterInterim();

  // Whether the header's empty line has come.
  bool Done() const { return m_finder.Done(); }
  // How many more bytes the header may bring before HEADER_BYTE_LIMIT.
  size_t Room() const { return m_nBytes < HEADER_BYTE_LIMIT ? HEADER_BYTE_LIMIT - m_nBytes : 0; }
  // Its first 767 characters, terminated.
  const char* Text() const { return m_szText; }
  std::string_view Location() const { return m_location.Value(); }
  // The first Content-Encoding field's value; empty when there is none.
  std::string_view ContentEncoding() const { return m_encoding.Value(); }
  // Whether a Content-Encoding field came with a value too long to keep.
  bool ContentEncodingTooLong() const { return m_encoding.TooLong(); }
  // The first Content-Type and Retry-After fields' values; empty when there
  // is none or it is too long to mean anything.
  std::string_view ContentType() const { return m_type.Value(); }
  std::string_view RetryAfter() const { return m_retryAfter.Value(); }
  const ResponseFraming& Framing() const { return m_framing; }
  // All of it that came, interim answers included.
  size_t Bytes() const { return m_nBytes; }

 private:
  HeaderEndFinder m_finder;
  LocationFinder m_location;
  HeaderFieldFinder m_encoding{"content-encoding", 256};
  HeaderFieldFinder m_type{"content-type", MEDIA_TYPE_LIMIT};
  HeaderFieldFinder m_retryAfter{"retry-after", RETRY_AFTER_LIMIT};
  ResponseFraming m_framing;
  char m_szText[HEADER_TEXT_SIZE] = {};
  size_t m_nKept = 0;
  size_t m_nBytes = 0;
  int m_nInterim = 0;
};
