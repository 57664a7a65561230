// A picture download's response header as the download worker reads it: the
// bytes arrive in pieces and each piece goes to the worker's ResponseHeader,
// which keeps the first 767 characters, catches the Location field wherever
// it stands and reads the framing (length, chunked, kept connection). Each
// piece is measured by the probe a kept connection uses and then taken whole
// as plain http takes it, so both ways must agree. Then the status line, the
// redirection and its next address, the announced length, an interim answer
// giving way to the next, and what follows the header read as the size lines
// of a chunked body.
//
// Input: one byte for the size of the pieces, one byte choosing the address
// that was asked for, then the server's bytes (the header and what follows).
#include <algorithm>
#include <cstring>
#include <string>

#include "core/AsciiCase.h"
#include "fuzz/FuzzInput.h"
#include "net/HttpHeader.h"
#include "net/Redirection.h"
#include "net/ResponseHeader.h"
#include "platform/UrlSplitter.h"

namespace {

const char* const kAskedAddresses[] = {"http://pictures.test/a/b/c.jpg", "https://pictures.test:8443/a/b.jpg?x=1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t pieceSize = 1 + size_t{input.Byte()} * 8;
  const std::string asked = kAskedAddresses[input.Byte() % std::size(kAskedAddresses)];
  const std::string_view bytes = input.Rest();

  ResponseHeader answer;
  while (!answer.Done() && answer.Bytes() < bytes.size() && answer.Room() > 0) {
    const size_t total = answer.Bytes();
    const std::string_view arrived = bytes.substr(total, std::min(pieceSize, answer.Room()));
    const size_t headerBytes = answer.HeaderPart(arrived.data(), arrived.size());
    FUZZ_CHECK(headerBytes > 0 && headerBytes <= arrived.size());
    FUZZ_CHECK(answer.Take(arrived.data(), arrived.size()) == headerBytes);
    FUZZ_CHECK(answer.Done() || headerBytes == arrived.size());
    FUZZ_CHECK(answer.Bytes() == total + headerBytes);
  }
  // The kept text is the header's first characters, terminated.
  const char* header = answer.Text();
  const std::string_view first = bytes.substr(0, std::min(answer.Bytes(), HEADER_TEXT_SIZE - 1));
  FUZZ_CHECK(std::memcmp(header, first.data(), first.size()) == 0 && header[first.size()] == '\0');

  const int status = CheckStatusLine(header);
  FUZZ_CHECK(status == 0 || status == 2 || status == 3 || status == 11);
  ParseContentLength(header);
  FUZZ_CHECK(answer.Location().size() <= LOCATION_MAX_BYTES);
  std::string next;
  if (RedirectionStatus(header) != 0 && NextAddress(asked, answer.Location(), next)) {
    SplitUrl parts;
    ParseUrl(next, parts);
  }
  if (answer.Framing().BodyEnd() == ResponseFraming::Body::Length) answer.Framing().Length();
  answer.Framing().AllowsReuse();

  answer.Framing().Unreadable();

  // An interim answer gives way to the next, keeping only the count of bytes.
  if (answer.Done() && IsInterimStatus(header)) {
    const size_t total = answer.Bytes();
    if (answer.NextAfterInterim()) {
      FUZZ_CHECK(!answer.Done() && answer.Bytes() == total && *answer.Text() == '\0' && answer.Location().empty());
      FUZZ_CHECK(answer.Framing().BodyEnd() == ResponseFraming::Body::UntilClose);
    }
  }

  for (std::string_view rest = bytes.substr(answer.Bytes()); !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    uint64_t chunk = 0;
    const bool read = ParseChunkSize(line, chunk);
    // Zeros in front of a size change nothing.
    if (!line.empty() && HexDigitValue(line.front()) >= 0) {
      uint64_t padded = 0;
      FUZZ_CHECK(ParseChunkSize("000" + std::string(line), padded) == read && (!read || padded == chunk));
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}
