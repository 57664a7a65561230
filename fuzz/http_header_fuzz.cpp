// A picture download's response header as the download worker reads it: the
// bytes arrive in pieces, each piece is offered to a copy of the end finder
// and only the header's part of it is taken; the first 767 characters are
// kept, the Location field is caught wherever it stands, and the framing
// (length, chunked, kept connection) is read from the same pieces. Then the
// status line, the redirection and its next address, the announced length,
// and what follows the header read as the size lines of a chunked body.
//
// Input: one byte for the size of the pieces, one byte choosing the address
// that was asked for, then the server's bytes (the header and what follows).
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "net/HttpHeader.h"
#include "net/Redirection.h"
#include "platform/UrlSplitter.h"

namespace {

// Bytes a download reads at most before a header must have ended.
constexpr size_t kHeaderByteLimit = 64 * 1024;

const char* const kAskedAddresses[] = {"http://pictures.test/a/b/c.jpg", "https://pictures.test:8443/a/b.jpg?x=1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t pieceSize = 1 + size_t{input.Byte()} * 8;
  const std::string asked = kAskedAddresses[input.Byte() % std::size(kAskedAddresses)];
  const std::string_view bytes = input.Rest();

  char header[HEADER_TEXT_SIZE] = {};
  HeaderEndFinder finder;
  LocationFinder location;
  ResponseFraming framing;
  size_t kept = 0;
  size_t total = 0;
  while (!finder.Done() && total < bytes.size() && total < kHeaderByteLimit) {
    const std::string_view arrived = bytes.substr(total, std::min(pieceSize, kHeaderByteLimit - total));
    HeaderEndFinder probe = finder;
    const size_t headerBytes = probe.Feed(arrived.data(), arrived.size());
    FUZZ_CHECK(headerBytes > 0 && headerBytes <= arrived.size());
    FUZZ_CHECK(probe.Done() || headerBytes == arrived.size());
    finder.Feed(arrived.data(), headerBytes);
    location.Feed(arrived.data(), headerBytes);
    framing.Feed(arrived.data(), headerBytes);
    const size_t keep = std::min(headerBytes, HEADER_TEXT_SIZE - 1 - kept);
    std::memcpy(header + kept, arrived.data(), keep);
    kept += keep;
    total += headerBytes;
  }
  header[kept] = '\0';

  const int status = CheckStatusLine(header);
  FUZZ_CHECK(status == 0 || status == 2 || status == 3 || status == 11);
  ParseContentLength(header);
  FUZZ_CHECK(location.Value().size() <= LOCATION_MAX_BYTES);
  std::string next;
  if (RedirectionStatus(header) != 0 && NextAddress(asked, location.Value(), next)) {
    SplitUrl parts;
    ParseUrl(next, parts);
  }
  if (framing.BodyEnd() == ResponseFraming::Body::Length) framing.Length();
  framing.AllowsReuse();

  for (std::string_view rest = bytes.substr(total); !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    uint64_t chunk = 0;
    if (ParseChunkSize(rest.substr(0, end), chunk)) FUZZ_CHECK(chunk < (uint64_t{1} << 60));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}
