/*
 * Chooses the proxy for one request from environment variables, read through an optional lookup or
 * getenv. The variable is picked by scheme, a no_proxy match overrides it, and the address is
 * split into a ProxyServer. ChooseProxy resets server first, so Direct leaves it empty.
 * BasicAuthorization turns the decoded credentials into the header's value.
 */
#include "net/ProxyConfig.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "core/AsciiCase.h"
#include "platform/UrlSplitter.h"

namespace {

// curl's port for a proxy address that names none.
constexpr uint16_t DEFAULT_PROXY_PORT = 1080;

const char* SetValue(const EnvironmentLookup& lookup, const char* name) {
  // An empty value counts as unset, so "http_proxy=" falls through to all_proxy.
  const char* value = lookup ? lookup(name) : std::getenv(name);
  return value && *value ? value : nullptr;
}

// The first of the names that is set and not empty.
const char* FirstSet(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = SetValue(lookup, name)) return value;
  return nullptr;
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands: "p%40ss" gives "p@ss", and
    // "ab%4" stays the same.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads "[http://][user:password@]host[:port][/]" into server; false for
// another scheme or an address that does not split.
bool ReadProxyAddress(std::string_view value, ProxyServer& server) {
  std::string address(value);
  const size_t scheme = SchemeLength(address);
  if (scheme == 0 || address.compare(scheme, 3, "://") != 0) address = "http://" + address;
  UrlViews parts;
  if (!SplitUrlViews(address, parts) || FoldedCopy(parts.scheme) != "http") return false;
  const std::string_view rest = std::string_view(address).substr(parts.scheme.size() + 3);
  // The '@' is sought only before the path, and the last one is taken: "u:p@ss@host" gives the
  // credentials "u:p@ss".
  const size_t at = rest.substr(0, rest.find_first_of("/?#")).rfind('@');
  if (at != std::string_view::npos) server.credentials = PercentDecoded(rest.substr(0, at));
  server.host.assign(WithoutBrackets(parts.host));
  // SplitUrlViews gives an unknown port as 0 and "http" its 80: only a port
  // written in the address counts.
  const bool portWritten = parts.hostAndPort.size() > parts.host.size();
  server.port = portWritten ? parts.port : DEFAULT_PROXY_PORT;
  server.name = std::string(parts.host) + ":" + std::to_string(server.port);
  return true;
}

}  // namespace

bool NoProxyCovers(std::string_view list, std::string_view host) {
  const std::string name = FoldedCopy(WithoutBrackets(host));
  while (!list.empty()) {
    const size_t end = list.find_first_of(", \t");
    std::string_view entry = list.substr(0, end);
    // Commas, spaces and tabs all separate entries; "a, b" yields an empty entry between them,
    // which is skipped.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    entry = WithoutBrackets(entry);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    const std::string folded = FoldedCopy(entry);
    if (folded.empty()) continue;
    if (name == folded) return true;
    // A suffix counts only at a dot: "example.com" covers "a.example.com" but not
    // "badexample.com".
    if (name.size() > folded.size() && name.compare(name.size() - folded.size(), folded.size(), folded) == 0 &&
        name[name.size() - folded.size() - 1] == '.')
      return true;
  }
  return false;
}

ProxyChoice ChooseProxy(std::string_view scheme, std::string_view host, ProxyServer& server,
                        const EnvironmentLookup& lookup) {
  server = ProxyServer{};
  const char* value = scheme == "https" ? FirstSet(lookup, {"https_proxy", "HTTPS_PROXY"})
                                        : FirstSet(lookup, {"http_proxy"});
  if (!value) value = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
  if (!value) return ProxyChoice::Direct;
  // no_proxy is read only once some proxy is set.
  if (const char* bypass = FirstSet(lookup, {"no_proxy", "NO_PROXY"}); bypass && NoProxyCovers(bypass, host))
    return ProxyChoice::Direct;
  if (ReadProxyAddress(value, server)) return ProxyChoice::Http;
  // What is shown names the proxy without its credentials.
  UrlViews parts;
  // Only the scheme, host and port are shown, so a password in the value never reaches the reason.
  server.name = SplitUrlViews(value, parts) ? std::string(parts.scheme) + "://" + std::string(parts.hostAndPort)
                                            : std::string("an unreadable address");
  return ProxyChoice::Unsupported;
}

std::string BasicAuthorization(std::string_view credentials) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 7 bytes give 13, of which n is 12.
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(credentials.data()),
                                static_cast<int>(credentials.size()));
  // Cutting to n drops that NUL, and a failure leaves "Basic " alone.
  encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return "Basic " + encoded;
}
