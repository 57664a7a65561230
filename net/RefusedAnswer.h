#pragma once
// What a picture server's refusal says beyond "no": its status line in words
// for the user ("403 Forbidden"), and for a server that limits its rate (429,
// 503) when it asks to be asked again.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The longest status text kept: a status line is short, anything longer is
// the server's chatter.
constexpr size_t STATUS_REASON_MAX = 120;

// The status line of header without its "HTTP/x.y " and line end, bytes that
// cannot be shown replaced by "?", cut to STATUS_REASON_MAX; empty when the
// header has no status line at all.
std::string StatusReason(std::string_view header);

// The status code of header's status line ("HTTP/x.y", blanks, three digits
// and a blank or the line's end), 0 when it has none.
int StatusCode(std::string_view header);

// Whether the status asks the client to come back later (429, 503).
constexpr bool IsRateLimitStatus(int status) { return status == 429 || status == 503; }

// The length a Retry-After field's value may have; a longer one says nothing.
constexpr size_t RETRY_AFTER_LIMIT = 64;

// The wait a Retry-After field's value asks for, in milliseconds, from now
// (seconds since the epoch) when it gives a date: a number of seconds or an
// HTTP date, a date in the past being no wait. -1 when the value is empty
// or says neither. Waits are capped at a day: a larger one is no different
// to the caller, which gives up long before.
int64_t RetryAfterMs(std::string_view value, std::time_t now);
