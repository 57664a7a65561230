#include "platform/UrlSplitter.h"

#include <algorithm>
#include <cctype>

#include "core/AsciiCase.h"

namespace {

// Takes an already folded scheme; 0 for any scheme not listed.
uint16_t DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "gopher") return 70;
  return 0;
}

bool IsSchemeChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Appends path to out with its "." and ".." segments worked off; ".." never
// climbs above the root.
void AppendWithoutDotSegments(std::string_view path, std::string& out) {
  const size_t root = out.size();
  const auto dropLastSegment = [&] {
    const size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos || slash < root ? root : slash);
  };
  while (!path.empty()) {
    // A leading "../" or "./" is dropped outright; only the start of a relative input can hold
    // one.
    if (path.substr(0, 3) == "../") {
      path.remove_prefix(3);
    } else if (path.substr(0, 2) == "./") {
      path.remove_prefix(2);
    } else if (path.substr(0, 3) == "/./") {
      // Removes "/." but keeps the slash, so the next segment still starts with "/".
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.substr(0, 4) == "/../") {
      path.remove_prefix(3);
      dropLastSegment();
    } else if (path == "/..") {
      path = "/";
      dropLastSegment();
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const size_t end = path.find('/', 1);
      const std::string_view segment = path.substr(0, end);
      out.append(segment);
      path.remove_prefix(segment.size());
    }
  }
}

}  // namespace

size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  size_t i = 1;
  while (i < text.size() && IsSchemeChar(text[i])) ++i;
  return i < text.size() && text[i] == ':' ? i : 0;
}

bool SplitUrlViews(std::string_view url, UrlViews& out) {
  out = UrlViews{};
  const size_t colon = SchemeLength(url);
  // A scheme alone, as in "mailto:x", is not enough: "://" must follow it.
  if (colon == 0 || url.substr(colon, 3) != "://") return false;
  out.scheme = url.substr(0, colon);

  std::string_view rest = url.substr(colon + 3);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  out.object = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  // The last "@" ends the user information, so an "@" inside a password is skipped: "u:p@h:8080"
  // leaves "h:8080".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  out.hostAndPort = authority;

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 literal keeps its brackets: it is a host name only with them
    // (a Host header, an address put together again).
    const size_t close = authority.find(']');
    // close == 1 is an empty "[]".
    if (close == std::string_view::npos || close == 1) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    // "h:" leaves an empty port, which falls back to the scheme's default below.
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      port = authority.substr(portColon + 1);
    }
  }
  if (host.empty()) return false;
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  out.host = host;

  if (!port.empty()) {
    unsigned long value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Checked at every digit, so the value never grows past 655359 and cannot overflow.
      if (value > 65535) return false;
    }
    if (value == 0) return false;
    out.port = static_cast<uint16_t>(value);
  } else {
    out.port = DefaultPort(FoldedCopy(out.scheme));
  }
  return true;
}

std::string ServerName(std::string_view host, uint16_t port) {
  // "Example.COM" with 443 gives "example.com:443".
  std::string name = FoldedCopy(host);
  name += ':';
  name += std::to_string(port);
  return name;
}

bool ParseUrl(std::string_view url, SplitUrl& out) {
  out = SplitUrl{};
  UrlViews views;
  if (!SplitUrlViews(url, views)) return false;
  out.scheme = FoldedCopy(views.scheme);
  out.host.assign(views.host);
  out.port = views.port;
  // A query or fragment right after the host still names an object below "/".
  if (!views.object.empty() && views.object.front() != '/') out.object = "/";
  out.object.append(views.object);
  return true;
}

size_t FindSecureScheme(std::string_view text) {
  return FindFolded(text, "https://");
}

bool ResolveLocation(std::string_view base, std::string_view location, std::string& out) {
  out.clear();
  // The fragment goes first, so "#top" alone leaves nothing and fails.
  location = location.substr(0, location.find('#'));
  if (location.empty()) return false;
  if (SchemeLength(location) != 0) {
    out.assign(location);
    return true;
  }
  UrlViews views;
  if (!SplitUrlViews(base, views)) return false;
  out.assign(views.scheme);
  out += ':';
  // A network-path reference like "//cdn/p" takes only the base's scheme.
  if (location.substr(0, 2) == "//") {
    out.append(location);
    return true;
  }
  out += "//";
  out.append(views.hostAndPort);
  // The base's path without its query, which a relative location must not inherit.
  const std::string_view basePath = views.object.substr(0, views.object.find('?'));
  const size_t query = location.find('?');
  const std::string_view path = location.substr(0, query);
  if (path.empty()) {
    out.append(basePath.empty() ? "/" : basePath);
  } else if (path.front() == '/') {
    AppendWithoutDotSegments(path, out);
  } else {
    // Beside the answering address: its folder, up to its last "/".
    const size_t folderEnd = basePath.rfind('/');
    // No "/" means an empty base path, so the location hangs off the root. "c/../d" against "/a/b"
    // merges to "/a/c/../d" and resolves to "/a/d".
    std::string merged(folderEnd == std::string_view::npos ? "/" : basePath.substr(0, folderEnd + 1));
    merged.append(path);
    AppendWithoutDotSegments(merged, out);
  }
  // The location's query is appended as written, untouched by dot removal.
  if (query != std::string_view::npos) out.append(location.substr(query));
  return true;
}
