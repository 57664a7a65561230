#pragma once
// The page scanner as the page worker drives it: the base from the page's
// address, then the body fed in the pieces libcurl hands over and the end of
// the transfer. Shared by the targets of each rule the scanner follows.
//
// Input: the page address, NUL, one byte for the size of libcurl's pieces,
// then the body.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "net/PageScanner.h"
#include "platform/UrlSplitter.h"

struct ScanRule {
  bool modernPictures;  // srcset and lazy loading before the src value
  bool linkedPictures;  // a thumbnail's linked full-size picture instead of it
};

inline int ScanPageInput(const uint8_t* data, size_t size, ScanRule rule) {
  FuzzInput input(data, size);
  const std::string pageUrl(input.Field());
  // From a byte at a time up to pieces larger than the buffer.
  const size_t pieceSize = 1 + size_t{input.Byte()} * 64;
  const std::string_view body = input.Rest();

  // A fresh scanner each time (no owner: found pictures are dropped), so that
  // an input replays alone as it ran.
  const auto scanner = std::make_unique<PageScanner>();
  scanner->m_bModernPictures = rule.modernPictures;
  scanner->m_bLinkedPictures = rule.linkedPictures;
  if (!scanner->ComputeBaseUrl(pageUrl.c_str())) return 0;
  FUZZ_CHECK(std::strlen(scanner->m_szBaseUrl) < SCAN_URL_BUFFER_SIZE);
  scanner->BeginPage();

  for (size_t at = 0; at < body.size(); at += pieceSize) {
    const std::string_view piece = body.substr(at, pieceSize);
    FUZZ_CHECK(scanner->Feed(piece.data(), piece.size()));  // a scan always leaves room for the next read
    FUZZ_CHECK(scanner->Carried() < IMG_TAG_BUFFER_SIZE);
  }
  scanner->Finish();
  FUZZ_CHECK(scanner->RecentPictures().size() <= RECENT_PICTURES_MAX);
  // Every address offered is one a task holds, and one the splitter takes.
  for (const std::string& url : scanner->RecentPictures()) {
    FUZZ_CHECK(url.size() <= URL_MAX_LENGTH);
    UrlViews parts;
    FUZZ_CHECK(SplitUrlViews(url, parts));
  }
  return 0;
}
