#pragma once
// Redirections of a picture: which answers send the download elsewhere, to
// what address, and whether it may go there. Each hop is a new request on a
// new connection; the task keeps its address and local file throughout.
#include <cstddef>
#include <string>
#include <string_view>

#include "net/HttpHeader.h"

// Hops a picture may take before it counts as failed.
constexpr int MAX_REDIRECTIONS = 5;
// A Location value longer than this is taken for none.
constexpr size_t LOCATION_MAX_BYTES = 2048;

// 301, 302, 303, 307 or 308 when the header's status line ("HTTP/x.y NNN ...")
// carries one of them; 0 otherwise.
int RedirectionStatus(const char* header);

// Catches the first Location field of a response header from bytes that
// arrive in pieces, however long the header.
class LocationFinder : public HeaderFieldFinder {
 public:
  LocationFinder() : HeaderFieldFinder("location", LOCATION_MAX_BYTES) {}
};

// The address the download goes on to from current when the answer's
// Location is location; false when it must not go on: the value does not
// resolve, names neither http nor https, or would leave https for plain http.
bool NextAddress(const std::string& current, std::string_view location, std::string& next);
