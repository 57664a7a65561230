#include "net/ResponseHeader.h"

#include <algorithm>
#include <cstring>

size_t ResponseHeader::HeaderPart(const char* data, size_t n) const {
  HeaderEndFinder probe = m_finder;
  return probe.Feed(data, n);
}

size_t ResponseHeader::Take(const char* data, size_t n) {
  const size_t part = m_finder.Feed(data, n);
  m_location.Feed(data, part);
  m_encoding.Feed(data, part);
  m_type.Feed(data, part);
  m_retryAfter.Feed(data, part);
  m_framing.Feed(data, part);
  // The text stays terminated: it was all zeros and is only ever appended to,
  // never past its last character.
  const size_t keep = std::min(part, HEADER_TEXT_SIZE - 1 - m_nKept);
  std::memcpy(m_szText + m_nKept, data, keep);
  m_nKept += keep;
  m_nBytes += part;
  return part;
}

bool ResponseHeader::NextAfterInterim() {
  if (m_nInterim == MAX_INTERIM_ANSWERS) return false;
  const size_t bytes = m_nBytes;
  const int interim = m_nInterim + 1;
  *this = ResponseHeader{};
  m_nBytes = bytes;
  m_nInterim = interim;
  return true;
}
