/*
 * Reduces an address to its origin and writes an origin as a browser would, so that origins can be
 * compared by member or as text.
 */
#include "bridge/portable/origin.h"

#include "base/portable/url.h"

namespace player {
namespace {

bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpv6Char(char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.'; }

// A browser reports hosts already encoded (punycode, lower case); anything
// else cannot be a page's origin.
bool isPlainHost(std::string_view host) {
  // The port is parsed apart, so a colon left in the host marks an IPv6 address.
  const bool ipv6 = host.find(':') != std::string_view::npos;
  for (char c : host)
    if (!(ipv6 ? isIpv6Char(c) : isHostNameChar(c))) return false;
  return true;
}

}  // namespace

std::optional<Origin> parseOrigin(std::string_view url) {
  const auto parsed = parseUrl(url);
  // A zero default port marks a scheme that has no origin here.
  if (!parsed || defaultPort(parsed.value().scheme) == 0) return std::nullopt;
  const Url& address = parsed.value();
  if (!isPlainHost(address.host)) return std::nullopt;
  const bool ipv6 = address.host.find(':') != std::string::npos;
  // The parsed host comes without brackets: ::1 becomes [::1].
  return Origin{address.scheme, ipv6 ? "[" + address.host + "]" : address.host, address.port};
}

std::string originText(const Origin& origin) {
  std::string text = origin.scheme + "://" + origin.host;
  // For https, port 443 is left out and 8443 is written.
  if (origin.port != defaultPort(origin.scheme)) text += ":" + std::to_string(origin.port);
  return text;
}

}  // namespace player
