#pragma once
// The Referer a picture is asked for with, as browsers send it by default
// (strict-origin-when-cross-origin): the page's whole address to its own
// origin, only the page's origin to another one, nothing when the request
// would leave https for plain http. Servers that refuse pictures linked from
// elsewhere look at it; it tells them no more than a browser would.
#include <cstddef>
#include <string>
#include <string_view>

// Browsers cut a longer Referer down to the page's origin.
constexpr size_t REFERER_MAX_BYTES = 4096;

// The Referer field's value for a request of target made from page; empty
// when none is to be sent: no page, a page or target that is not an http or
// https address, or https to http. User information and the fragment never
// go out, and bytes that cannot stand in a URL go out encoded.
std::string RefererFor(std::string_view page, std::string_view target);
