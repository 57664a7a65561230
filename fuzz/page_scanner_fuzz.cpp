// The page scanner as the page worker drives it: the base from the page's
// address, then the body copied into the scanner's buffer after the carried
// bytes in the pieces libcurl hands over, a full buffer scanned at once and
// what is left scanned at the end of the transfer.
//
// Input: the page address, NUL, one byte for the size of libcurl's pieces,
// then the body.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "net/PageScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string pageUrl(input.Field());
  // From a byte at a time up to pieces larger than the buffer.
  const size_t pieceSize = 1 + size_t{input.Byte()} * 64;
  const std::string_view body = input.Rest();

  // A fresh scanner each time (no owner: found pictures are dropped), so that
  // an input replays alone as it ran.
  const auto scanner = std::make_unique<PageScanner>();
  if (!scanner->ComputeBaseUrl(pageUrl.c_str())) return 0;
  FUZZ_CHECK(std::strlen(scanner->m_szBaseUrl) < SCAN_URL_BUFFER_SIZE);
  scanner->BeginPage();

  size_t carry = 0;
  size_t filled = 0;
  for (size_t at = 0; at < body.size(); at += pieceSize) {
    std::string_view piece = body.substr(at, pieceSize);
    while (!piece.empty()) {
      const size_t room = PageScanner::Room(carry) - filled;
      FUZZ_CHECK(room > 0);  // a scan always leaves room for the next read
      const size_t n = std::min(piece.size(), room);
      std::memcpy(scanner->Buffer() + carry + filled, piece.data(), n);
      filled += n;
      piece.remove_prefix(n);
      if (n == room) {
        carry = scanner->ScanText(carry, filled);
        filled = 0;
        FUZZ_CHECK(carry < IMG_TAG_BUFFER_SIZE);
      }
    }
  }
  if (filled > 0) scanner->ScanText(carry, filled);
  FUZZ_CHECK(scanner->RecentPictures().size() <= RECENT_PICTURES_MAX);
  return 0;
}
