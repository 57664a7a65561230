#include "platform/UrlSplitter.h"

#include <algorithm>
#include <cctype>

#include "core/AsciiCase.h"

namespace {

uint16_t DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "gopher") return 70;
  return 0;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool SplitUrlViews(std::string_view url, UrlViews& out) {
  out = UrlViews{};
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(url[i])) return false;
  out.scheme = url.substr(0, colon);

  std::string_view rest = url.substr(colon + 3);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  out.object = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  out.hostAndPort = authority;

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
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
      if (value > 65535) return false;
    }
    if (value == 0) return false;
    out.port = static_cast<uint16_t>(value);
  } else {
    std::string scheme;
    for (char c : out.scheme) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.port = DefaultPort(scheme);
  }
  return true;
}

bool ParseUrl(std::string_view url, SplitUrl& out) {
  out = SplitUrl{};
  UrlViews views;
  if (!SplitUrlViews(url, views)) return false;
  for (char c : views.scheme) out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.host.assign(views.host);
  out.port = views.port;
  // A query or fragment right after the host still names an object below "/".
  if (!views.object.empty() && views.object.front() != '/') out.object = "/";
  out.object.append(views.object);
  return true;
}

size_t FindSecureScheme(std::string_view text) {
  static constexpr std::string_view SCHEME = "https://";
  const auto it = std::search(text.begin(), text.end(), SCHEME.begin(), SCHEME.end(), EqualsFolded);
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}
