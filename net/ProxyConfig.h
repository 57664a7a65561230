#pragma once
// Which proxy a picture goes through, read from the environment as curl and
// wget read it: http_proxy for plain http, https_proxy for https, all_proxy
// for either when its own is not set, and no_proxy for the hosts that are
// reached directly. Lower case first; the upper-case forms count too, except
// HTTP_PROXY, which a web server may set from a request's "Proxy:" field in
// CGI programs. Only http proxies are spoken to: plain requests in absolute
// form, https through a CONNECT tunnel.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct ProxyServer {
  std::string host;         // without brackets for an IPv6 literal
  uint16_t port = 0;
  std::string credentials;  // "user:password" decoded from the proxy address; empty for none
  std::string name;         // "host:port" as the address wrote it, for the reasons shown to the user
};

enum class ProxyChoice {
  Direct,       // no proxy is set for the address, or no_proxy names its host
  Http,         // through the http proxy in server
  Unsupported,  // a proxy is set that this client cannot speak to (socks, TLS to the proxy) or cannot read
};

// Looks a variable up; null when it is not set. The environment by default.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The proxy for a request of scheme ("http" or "https") to host (as split,
// IPv6 literal in its brackets). For Unsupported, server.name holds the
// proxy's address as set, to say which one.
ProxyChoice ChooseProxy(std::string_view scheme, std::string_view host, ProxyServer& server,
                        const EnvironmentLookup& lookup = {});

// Whether a no_proxy list ("*", or names and addresses separated by commas or
// blanks; a name also covers every host below it, a leading "." ignored)
// covers host.
bool NoProxyCovers(std::string_view list, std::string_view host);

// "Basic " and the credentials in base64, for Proxy-Authorization.
std::string BasicAuthorization(std::string_view credentials);
