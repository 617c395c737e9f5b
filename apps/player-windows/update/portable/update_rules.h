#pragma once
// The pure rules of the self-update: which addresses the page may ask for,
// and the proxy of each request. The rule of each hop (redirects, Referer) is
// in update_hop.h; the Win32 side only carries these decisions out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"

namespace player {

// The page's text read once, where it enters the update. It must start with
// "https://" and its part before the first "?" end in ".exe", both
// case-sensitive; nothing else is looked at (a "#" is not stripped). Else the
// error is kInvalidAddressText; an address that passes but does not parse
// gives the client's form, parse "<address>": <cause>. From here the update
// carries the Url, never the text.
Result<Url> parseUpdateAddress(std::string_view address);

// The proxy for one request, taken only from the environment's values of
// HTTPS_PROXY and NO_PROXY (either spelling; the caller picks the upper-case
// one first). Loopback hosts always go direct.
struct ProxyChoice {
  std::string hostPort;  // "proxy.example:3128", for WinHTTP's named proxy
  // From the proxy address's user information, split at its first ":" and
  // only then percent-decoded, so an encoded ":" stays in the user name.
  std::string user;
  std::string password;
  bool hasCredentials = false;
};
Result<std::optional<ProxyChoice>> proxyFor(const Url& target, std::string_view httpsProxy,
                                            std::string_view noProxy);

// NO_PROXY matching alone: comma-separated entries, "*" for all, a host or
// domain (".example.com" and "example.com" both cover sub-domains), an IP
// address or IPv4 CIDR block, each optionally with ":port".
bool bypassesProxy(std::string_view host, std::uint16_t port, std::string_view noProxy);

}  // namespace player
