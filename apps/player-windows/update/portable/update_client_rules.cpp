/*
 * Works out what the update's client does next, without sending anything itself: whether an answer
 * leads to another request, and which proxy a request goes through. A Location is resolved against
 * the address that answered, then held to the request limit and https before its Url and Referer
 * are handed on. The proxy choice rules out loopback and NO_PROXY hosts before it parses the proxy
 * address. The functions share no state, so the caller counts the requests.
 */
#include "update/portable/update_client_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/portable/ascii.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_texts.h"

namespace player {
namespace {

// Other 3xx codes, such as 304, count as final answers.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Four decimal parts of one to three digits, or nothing. The last part takes all the remaining
// text, so in "1.2.3.4.5" it is "4.5", where from_chars stops at the dot and the text is refused.
std::optional<std::array<unsigned, 4>> parseIpv4(std::string_view text) {
  std::array<unsigned, 4> octets{};
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), octets[i]);
    if (ec != std::errc() || end != part.data() + part.size() || octets[i] > 255) return std::nullopt;
    text = i < 3 ? text.substr(dot + 1) : std::string_view();
  }
  return octets;
}

std::uint32_t ipv4Value(const std::array<unsigned, 4>& octets) {
  return (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  auto ip = parseIpv4(host);
  return ip && (*ip)[0] == 127;
}

// One NO_PROXY entry against the host (lower case, IPv6 without brackets).
bool entryMatches(std::string_view entry, std::string_view host, std::uint16_t port) {
  // Split an optional ":port" (IPv6 entries need brackets to carry one).
  std::string_view entryHost = entry;
  std::optional<std::uint16_t> entryPort;
  // The host to match has no brackets, so they are cut off here: "[::1]:443" gives "::1" and port
  // 443.
  if (!entry.empty() && entry.front() == '[') {
    std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    entryHost = entry.substr(1, close - 1);
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') return false;
      entryPort = parsePort(entry.substr(close + 2));
      if (!entryPort) return false;
    }
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    // Exactly one colon marks a port; a bare IPv6 address has at least two and stays whole.
    std::size_t colon = entry.find(':');
    entryHost = entry.substr(0, colon);
    entryPort = parsePort(entry.substr(colon + 1));
    if (!entryPort) return false;
  }
  if (entryPort && *entryPort != port) return false;

  if (std::size_t slash = entryHost.find('/'); slash != std::string_view::npos) {
    auto network = parseIpv4(entryHost.substr(0, slash));
    auto ip = parseIpv4(host);
    unsigned bits = 0;
    std::string_view bitsText = entryHost.substr(slash + 1);
    auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    if (!network || !ip || ec != std::errc() || end != bitsText.data() + bitsText.size() || bits > 32) {
      return false;
    }
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ipv4Value(*network) & mask) == (ipv4Value(*ip) & mask);
  }
  // "*.example.com" becomes ".example.com", which covers sub-domains but not example.com itself.
  if (entryHost.substr(0, 2) == "*.") entryHost.remove_prefix(1);
  if (entryHost.empty()) return false;
  if (entryHost.front() == '.') {
    return host.size() > entryHost.size() && host.ends_with(entryHost);
  }
  if (host == entryHost) return true;
  // The dot before the suffix keeps "example.com" from matching "badexample.com".
  return host.size() > entryHost.size() && host.ends_with(entryHost) &&
         host[host.size() - entryHost.size() - 1] == '.';
}

}  // namespace

Result<std::optional<NextHop>> nextHop(const Url& current, const HopAnswer& answer, int requestsSoFar) {
  if (!isRedirect(answer.status) || answer.location.empty()) return std::optional<NextHop>();
  ResolvedReference next = resolveLocation(current, answer.location);
  // The count includes the request just answered: with a limit of 10, the answer to the 10th may
  // not redirect again.
  if (requestsSoFar >= kMaxUpdateRequests)
    return Error{requestError("Get", next.written, redirectLimitText())};
  if (next.scheme != "https") return Error{requestError("Get", next.written, kRedirectNotHttpsText)};
  if (!next.url) return Error{requestError("parse", next.written, next.url.error().text)};
  // Worked out before the next line moves the Url away.
  std::optional<std::string> referer = refererFor(current, next.url.value());
  return std::optional<NextHop>(NextHop{std::move(next.url.value()), std::move(referer)});
}

ResolvedReference resolveLocation(const Url& base, std::string_view location) {
  return resolveReference(base, trimBlanks(location));
}

std::optional<std::string> refererFor(const Url& previous, const Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return std::nullopt;
  return withoutFragmentAndUserinfo(previous);
}

bool bypassesProxy(std::string_view host, std::uint16_t port, std::string_view noProxy) {
  std::string lowered = lowerAscii(host);
  std::string list = lowerAscii(noProxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = trimBlanks(rest.substr(0, comma));
    // The view steps past the comma; without one it becomes empty, which ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, lowered, port)) return true;
  }
  return false;
}

Result<std::optional<ProxyChoice>> proxyFor(const Url& target, std::string_view httpsProxy,
                                            std::string_view noProxy) {
  httpsProxy = trimBlanks(httpsProxy);
  // An empty choice means a direct connection. It is returned before the proxy address is parsed,
  // so a malformed proxy gives no error for a host that bypasses it.
  if (httpsProxy.empty() || isLoopbackHost(target.host) || bypassesProxy(target.host, target.port, noProxy)) {
    return std::optional<ProxyChoice>();
  }
  std::string address(httpsProxy);
  if (address.find("://") == std::string::npos) address = "http://" + address;
  auto parsed = parseUrl(address);
  if (!parsed) return Error{invalidProxyText(httpsProxy, parsed.error().text)};
  if (parsed.value().scheme != "http") return Error{proxySchemeText(parsed.value().scheme)};
  ProxyChoice choice;
  const Url& proxy = parsed.value();
  bool ipv6 = proxy.host.find(':') != std::string::npos;
  // An IPv6 host gets brackets so that its own colons stay apart from the port's, as in
  // "[::1]:3128".
  choice.hostPort = (ipv6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
  if (!proxy.userinfo.empty()) {
    const std::size_t colon = proxy.userinfo.find(':');
    // Without a colon, npos makes the whole text the user name and the password stays empty.
    choice.user = percentDecode(std::string_view(proxy.userinfo).substr(0, colon));
    if (colon != std::string::npos)
      choice.password = percentDecode(std::string_view(proxy.userinfo).substr(colon + 1));
    choice.hasCredentials = true;
  }
  return std::optional<ProxyChoice>(choice);
}

}  // namespace player
