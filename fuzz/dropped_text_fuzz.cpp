// What a drag brings to the drop window: the text a drop hands over (its
// plain text, or the first entry of its URI list), and what that text asks
// for, search engines' result links included.
//
// Input: one byte of flags (bit 0 "Show the window when draging", bit 1 a
// URI list is offered, bit 2 plain text is offered, bit 3 today's picture
// formats), the URI list, NUL, then the plain text.
#include <algorithm>
#include <string>

#include "core/PictureTask.h"
#include "engine/DroppedText.h"
#include "fuzz/FuzzInput.h"
#include "platform/UrlSplitter.h"

namespace {

void CheckLink(const DroppedLink& link) {
  if (link.kind == DroppedLink::NOTHING) return;
  // The address goes into a task's fixed field whole, and on one line.
  FUZZ_CHECK(!link.url.empty() && link.url.size() < URL_BUFFER_SIZE);
  // Only an http or https address is taken.
  SplitUrl parts;
  FUZZ_CHECK(ParseUrl(link.url, parts) && (parts.scheme == "http" || parts.scheme == "https"));
  FUZZ_CHECK(std::none_of(link.url.begin(), link.url.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const bool showWin = flags & 1;
  const bool modern = flags & 8;
  DragOffer offer;
  const std::string_view uriList = input.Field();
  if (flags & 2) offer.uriList = std::string(uriList);
  const std::string_view plainText = input.Rest();
  if (flags & 4) offer.plainText = std::string(plainText);

  CheckLink(DecodeDroppedText(plainText, showWin, modern));
  if (const std::optional<std::string> text = TextOfDrag(offer)) CheckLink(DecodeDroppedText(*text, showWin, modern));
  return 0;
}
