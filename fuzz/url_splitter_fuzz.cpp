// The address splitter on any text, its two forms side by side, and the
// resolution of a redirection's Location value against an address.
//
// Input: the address, NUL, the Location value.
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/UrlEncoding.h"
#include "platform/UrlSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view url = input.Field();
  const std::string_view location = input.Rest();

  SplitUrl split;
  UrlViews views;
  const bool parsed = ParseUrl(url, split);
  FUZZ_CHECK(parsed == SplitUrlViews(url, views));
  if (parsed) {
    FUZZ_CHECK(split.port == views.port);
    FUZZ_CHECK(split.object.empty() || split.object.front() == '/');
    FUZZ_CHECK(views.scheme.size() == SchemeLength(url));
  }
  // A scheme name is ASCII, whatever the locale, and ends at its ":".
  if (const size_t schemeLength = SchemeLength(location)) {
    FUZZ_CHECK(schemeLength < location.size() && location[schemeLength] == ':');
    for (const char c : location.substr(0, schemeLength)) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  }
  FindSecureScheme(url);
  EncodeUrlBytes(url);

  std::string resolved;
  if (ResolveLocation(url, location, resolved)) FUZZ_CHECK(!resolved.empty());
  return 0;
}
