// A refused picture answer's header as the download worker reads it for the
// user and for its retries: the status in words, the status code and the
// Retry-After field.
//
// Input: the header bytes as the server sent them.
#include <algorithm>
#include <string>

#include "fuzz/FuzzInput.h"
#include "net/RefusedAnswer.h"
#include "net/ResponseHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view header = input.Rest();

  const std::string reason = StatusReason(header);
  FUZZ_CHECK(reason.size() <= STATUS_REASON_MAX);
  for (char c : reason) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  const int status = StatusCode(header);
  FUZZ_CHECK(status >= 0 && status <= 999);

  // A fixed now, so that a date's wait is the same on every run.
  ResponseHeader answer;
  answer.Take(header.data(), std::min(header.size(), answer.Room()));
  const int64_t wait = RetryAfterMs(answer.RetryAfter(), 1'800'000'000);
  FUZZ_CHECK(wait >= -1 && wait <= int64_t{24} * 60 * 60 * 1000);
  return 0;
}
