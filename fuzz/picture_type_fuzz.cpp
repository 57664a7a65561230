// What a picture answer is, told as the download worker tells it once the
// body is in: the Content-Type of the header, the first bytes of the body,
// whether they make a picture, and the extension the file takes.
//
// Input: the header (cut to what the worker reads), NUL, then the body's
// first bytes (cut to what the worker reads back).
#include <algorithm>
#include <array>
#include <string>

#include "fuzz/FuzzInput.h"
#include "net/PictureType.h"
#include "net/ResponseHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view header = input.Field().substr(0, HEADER_BYTE_LIMIT);
  const std::string_view body = input.Rest().substr(0, PICTURE_SNIFF_BYTES);

  ResponseHeader answer;
  answer.Take(header.data(), header.size());
  const std::string type = MediaTypeOf(answer.ContentType());
  FUZZ_CHECK(type.size() <= MEDIA_TYPE_LIMIT && type.find(';') == std::string::npos);
  for (const char c : type) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));

  static constexpr std::array<std::string_view, 8> kExtensions = {".jpg", ".png", ".gif", ".webp",
                                                                  ".avif", ".svg", ".bmp", ".ico"};
  const std::string_view byBytes = PictureExtensionOfBytes(body);
  const std::string_view byType = PictureExtensionOfType(type);
  for (const std::string_view extension : {byBytes, byType})
    FUZZ_CHECK(extension.empty() || std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end());

  // Picture bytes are a picture whatever the type says.
  const std::string reason = NotAPictureReason(type, body);
  FUZZ_CHECK(byBytes.empty() || reason.empty());
  FUZZ_CHECK(reason.empty() || reason.starts_with("not a picture: "));
  return 0;
}
