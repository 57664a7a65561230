#pragma once
// The one URL splitter used wherever an address is taken apart: scheme, host,
// port and object (path and query). It fails on text without a scheme and host.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SplitUrl {
  std::string scheme;  // lower case, as written before "://"
  std::string host;    // without user information or port; an IPv6 literal in its brackets
  uint16_t port = 0;   // the named port, else the scheme's default (80 for http, 443 for https)
  std::string object;  // path and query, beginning with "/"; empty when the address has none
};

bool ParseUrl(std::string_view url, SplitUrl& out);

// The same split as views into the address, for hot paths that only need to
// know the parts (the object view lacks the "/" ParseUrl puts in front of a
// bare query).
struct UrlViews {
  std::string_view scheme;       // as written
  std::string_view hostAndPort;  // as written, brackets included, without user information
  std::string_view host;  // as in SplitUrl
  uint16_t port = 0;
  std::string_view object;
};
bool SplitUrlViews(std::string_view url, UrlViews& out);

// "host:port" of a split address, the host's ASCII letters in lower case: one
// server however an address writes its name. Servers are told apart by it
// (their pace, the connection kept for one).
std::string ServerName(std::string_view host, uint16_t port);

// The length of the scheme name the text begins with, when a ":" follows it:
// an ASCII letter, then ASCII letters, digits, "+", "-" or "."; 0 when the
// text begins with none. Bytes above 0x7f never belong to a scheme, whatever
// the locale says of them.
size_t SchemeLength(std::string_view text);

// Where the first "https://" stands in the text, in any mixture of letter
// cases; npos when there is none. An address holding it names its own scheme
// wherever a plain "http://" would, whatever each rule asks of that one.
size_t FindSecureScheme(std::string_view text);

// The address a redirection's Location value names, read against the address
// that answered with it: an absolute address as it stands, "//host/..." with
// the answering scheme, "/path", "?query" and relative paths against the
// answering address, "." and ".." segments resolved, a fragment dropped.
// False when nothing but a fragment is left or the base cannot be split.
bool ResolveLocation(std::string_view base, std::string_view location, std::string& out);
