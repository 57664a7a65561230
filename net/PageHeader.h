#pragma once
// The page worker's reading of its responses' header lines, which libcurl
// hands over one at a time, those of followed redirections included.
#include <functional>
#include <string_view>

// Takes one header line (with its line end) of the response whose lines are
// arriving: a status line sets hopStatus to its code (0 when it has none); a
// Location line of a redirection is looked at against currentAddress(), the
// address that response answers, asked for only then. False when the fetch
// is to be given up: a secure page sent on to a plain address, since what
// was asked for over TLS is not read in the clear.
bool TakePageHeaderLine(std::string_view line, long& hopStatus,
                        const std::function<std::string_view()>& currentAddress);
