#pragma once
// The update client's rules for each request: what follows the answer to a
// request, and the proxy it goes through. Redirects are followed by these
// rules, not by WinHTTP, so that each hop is held to https, counted, and
// given its Referer; every hop is computed on the parsed address, never on
// its text. The Win32 side (update_client.h) only carries them out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"

namespace player {

// What the rule needs of an answer: its status and its Location header as it
// came (UTF-8; empty when there is none).
struct HopAnswer {
  int status = 0;
  std::string location;
};

// The request to send next.
struct NextHop {
  Url url;
  std::optional<std::string> referer;
};

// After the answer to `current`, the `requestsSoFar`-th request of the
// download: nothing when the answer is the final one (not a redirect, or a
// redirect without a Location), else the next hop. The error, in the
// client's form, when the redirect leads past kMaxUpdateRequests requests,
// away from https, or to an address that does not parse (in that order).
Result<std::optional<NextHop>> nextHop(const Url& current, const HopAnswer& answer, int requestsSoFar);

// Where a Location header leads, resolved against the address that answered
// (blanks around the header value are ignored).
ResolvedReference resolveLocation(const Url& base, std::string_view location);

// The Referer sent to `next` when redirected from `previous`: the previous
// address without its fragment and user information; none from https to
// plain http.
std::optional<std::string> refererFor(const Url& previous, const Url& next);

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
