#pragma once
// Addresses are taken as the user or the page wrote them; what goes out on the
// wire must be a well-formed URL. The system HTTP client cleaned such bytes
// itself; here both the picture request and the page fetch go through this.
#include <string>
#include <string_view>

// The text with every byte that cannot stand in a URL (control bytes, the
// space, DEL, every byte above it, and the characters " < > \\ ^ ` { | }) as
// %XX; all others, "%" included, as they are, so an address already encoded
// stays the same.
std::string EncodeUrlBytes(std::string_view text);
