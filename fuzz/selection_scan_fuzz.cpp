// The browser bridge's reading of a selection, as a grab does it: the page's
// base from the browser's location, then the selection's HTML scanned for
// pictures or links.
//
// Input: one byte of flags (bit 0 links rather than pictures, bit 1 the
// modern choice, bit 2 thumbnails' linked pictures), the hostname, NUL, the
// pathname, NUL, the protocol, NUL, the port, NUL, then the selection's HTML.
#include <string>

#include "app/corvbar/SelectionScan.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const bool pictures = !(flags & 1);
  const std::string_view hostname = input.Field();
  const std::string_view pathname = input.Field();
  const std::string_view protocol = input.Field();
  const std::string_view port = input.Field();
  const std::string_view html = input.Rest();

  const std::string base = PageBase(hostname, pathname, protocol, port);
  CollectedUrls urls;
  if (pictures)
    ScanPictures(html, base, urls, flags & 2, flags & 4);
  else
    ScanLinks(html, base, urls);
  // An address that does not fit the bridge's buffer is left out whole, never cut.
  const size_t limit = pictures ? PICTURE_URL_MAX : LINK_URL_MAX;
  for (const std::string& url : urls.List()) FUZZ_CHECK(!url.empty() && url.size() <= limit);
  FUZZ_CHECK(urls.List().size() <= HANDOFF_LINES_MAX);
  return 0;
}
