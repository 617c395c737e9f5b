/*
 * Holds the text rules of the update's download: which addresses are accepted, how an address is
 * split for a request, where a redirect leads, which Referer follows it and which proxy is used.
 * Addresses are cut into their URI parts by one splitter, and resolving and Referer building
 * change those parts and join them again. Request addresses and proxy addresses go through the
 * same parser, whose lower-case host the NO_PROXY matching then compares. Nothing is kept between
 * calls, and failures come back as values with the text to show.
 */
#include "update/portable/update_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace player {
namespace {

constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kExeSuffix = ".exe";

// Changes A to Z alone, whatever the locale, so UTF-8 bytes pass through untouched.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs, not line breaks. The result is a view into the caller's text and must
// not outlive it.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The five components of RFC 3986's generic syntax; absent and empty differ.
struct UriParts {
  // The optionals let joinUri give back "a?" with its bare "?", where an empty string alone would
  // lose it.
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Cuts from the outside in: the fragment goes first, so a "?" after "#" is not taken for a query,
// and the query next, so its ":" and "/" cannot pass for a scheme or a path. Nothing is checked
// here; callers decide which parts must be present.
UriParts splitUri(std::string_view text) {
  UriParts parts;
  if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (std::size_t question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  // A colon ends a scheme only when text comes before it and no "/" does: "a/b:c" is a path, while
  // "host:80" reads as scheme "host" and path "80".
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      text.substr(0, colon).find('/') == std::string_view::npos) {
    parts.scheme = lowerAscii(text.substr(0, colon));
    text = text.substr(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    std::size_t slash = text.find('/');
    parts.authority = std::string(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

// The reverse of splitUri, except that the scheme comes out in lower case.
std::string joinUri(const UriParts& parts) {
  std::string out;
  if (parts.scheme) out += *parts.scheme + ":";
  if (parts.authority) out += "//" + *parts.authority;
  out += parts.path;
  if (parts.query) out += "?" + *parts.query;
  if (parts.fragment) out += "#" + *parts.fragment;
  return out;
}

// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Kept segments work as a stack that ".." pops: "/a/b/../c" keeps a, drops b, adds c and gives
  // "/a/c". Empty segments are kept, so "/a//b" and a final "/" survive.
  std::vector<std::string_view> kept;
  bool absolute = !input.empty() && input.front() == '/';
  bool trailingSlash = false;
  std::size_t start = absolute ? 1 : 0;
  while (start <= input.size()) {
    std::size_t end = input.find('/', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view segment = input.substr(start, end - start);
    bool last = end == input.size();
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      // At the root there is nothing to pop, so "/../a" becomes "/a".
      if (!kept.empty()) kept.pop_back();
      trailingSlash = last;
    } else {
      kept.push_back(segment);
      trailingSlash = false;
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // A path ending in "." or ".." names a directory: "/a/b/.." becomes "/a/", not "/a".
  if (trailingSlash && !out.empty() && out.back() != '/') out += '/';
  return out;
}

// The reference replaces what follows the base path's last "/": "/a/b.exe" with "c.exe" gives
// "/a/c.exe". A base with a host but an empty path counts as "/", or the reference would run into
// the host name.
std::string mergePaths(const UriParts& base, std::string_view reference) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(reference);
  return base.path.substr(0, slash + 1) + std::string(reference);
}

// The unsigned parameter keeps UTF-8 bytes from 0x80 up from turning negative and counting as
// controls.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Bytes that may not travel raw in a request line are percent-encoded, as
// browsers do with a pasted address.
std::string encodeTarget(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    // "%" is not in the list, so "%20" stays as it is instead of becoming "%2520". A space becomes
    // "%20", and the two UTF-8 bytes C3 A9 become "%C3%A9".
    if (c > 0x7f || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
        c == '|' || c == '\\' || c == '^') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts 1 to 65535 in at most five digits. from_chars must use up the whole text, so "80x" is
// refused, and it takes no sign for an unsigned value.
std::optional<std::uint16_t> parsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Every scheme other than "http" gets 443.
std::uint16_t defaultPort(std::string_view scheme) { return scheme == "http" ? 80 : 443; }

std::string percentDecode(std::string_view text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands: "%41" gives "A", "%4" stays
    // "%4".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first three parts end at a dot and the fourth takes the rest, so too few or too many parts
// fail. Host names fail too, which is how callers tell them from addresses.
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
  // Stays empty when the entry names no port, and the entry then matches on every port.
  std::optional<std::uint16_t> entryPort;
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
    // A single colon can only be a port's here; entries with more are kept whole as bare IPv6
    // addresses.
    std::size_t colon = entry.find(':');
    entryHost = entry.substr(0, colon);
    entryPort = parsePort(entry.substr(colon + 1));
    if (!entryPort) return false;
  }
  if (entryPort && *entryPort != port) return false;

  if (std::size_t slash = entryHost.find('/'); slash != std::string_view::npos) {
    // A CIDR entry needs an IPv4 host: a host name is not looked up, so it never matches one.
    auto network = parseIpv4(entryHost.substr(0, slash));
    auto ip = parseIpv4(host);
    unsigned bits = 0;
    std::string_view bitsText = entryHost.substr(slash + 1);
    auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
    if (!network || !ip || ec != std::errc() || end != bitsText.data() + bitsText.size() || bits > 32) {
      return false;
    }
    // /0 is a case of its own because a 32-bit shift by 32 is undefined; /8 gives 0xFF000000.
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ipv4Value(*network) & mask) == (ipv4Value(*ip) & mask);
  }
  // Dropping just the "*" leaves a leading dot, and the rule for that below asks for a sub-domain.
  if (entryHost.substr(0, 2) == "*.") entryHost.remove_prefix(1);
  if (entryHost.empty()) return false;
  if (entryHost.front() == '.') {
    return host.size() > entryHost.size() && host.ends_with(entryHost);
  }
  if (host == entryHost) return true;
  // The character before the suffix must be a dot: "example.com" covers "dl.example.com" but not
  // "myexample.com".
  return host.size() > entryHost.size() && host.ends_with(entryHost) &&
         host[host.size() - entryHost.size() - 1] == '.';
}

}  // namespace

bool isUpdateAddress(std::string_view address) {
  if (!address.starts_with(kHttpsScheme)) return false;
  std::string_view beforeQuery = address.substr(0, address.find('?'));
  return beforeQuery.ends_with(kExeSuffix);
}

std::string downloadStatusError(int status) { return "download " + std::to_string(status); }

std::string requestError(std::string_view operation, std::string_view url, std::string_view cause) {
  std::string text(operation);
  text += " \"";
  text += url;
  text += "\": ";
  text += cause;
  return text;
}

std::string openError(std::string_view path, std::string_view reason) {
  return "open " + std::string(path) + ": " + std::string(reason);
}

std::string renameError(std::string_view from, std::string_view to, std::string_view reason) {
  return "rename " + std::string(from) + " " + std::string(to) + ": " + std::string(reason);
}

// Reads an absolute address into what a connection and its request need. Other schemes than http
// and https are let through, so the caller must check the scheme itself.
Result<HttpUrl> parseHttpUrl(std::string_view url) {
  // encodeTarget leaves control bytes alone, so this check is what keeps a CR or LF out of the
  // request target.
  for (unsigned char c : url) {
    if (isControl(c)) return Error{"invalid control character in URL"};
  }
  UriParts parts = splitUri(url);
  if (!parts.scheme) return Error{"missing protocol scheme"};
  if (!parts.authority) return Error{"missing host"};

  HttpUrl result;
  result.scheme = *parts.scheme;
  std::string_view authority = *parts.authority;
  // The last "@" ends the user information, so "u@v@h" has user information "u@v" and host "h".
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    result.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view portText;
  bool hasPort = false;
  // The colons inside brackets belong to an IPv6 address, so a port is looked for only after the
  // "]". The host is kept without its brackets.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error{"missing ']' in host"};
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Error{"invalid port \"" + std::string(rest) + "\" after host"};
      portText = rest.substr(1);
      hasPort = true;
    }
  } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) return Error{"missing host"};
  for (char c : host) {
    if (c == ' ' || c == '%' || c == '/' || c == '\\') {
      return Error{"invalid character \"" + std::string(1, c) + "\" in host name"};
    }
  }
  result.host = lowerAscii(host);
  // An empty port, as in "h:", falls back to the scheme's default instead of failing.
  if (hasPort && !portText.empty()) {
    auto port = parsePort(portText);
    if (!port) return Error{"invalid port \":" + std::string(portText) + "\" after host"};
    result.port = *port;
  } else {
    result.port = defaultPort(result.scheme);
  }
  // An empty path must still be sent as "/". The fragment is left out, as HTTP does not send it.
  result.target = encodeTarget(parts.path.empty() ? "/" : parts.path);
  if (parts.query) result.target += "?" + encodeTarget(*parts.query);
  return result;
}

Result<std::string> resolveLocation(std::string_view base, std::string_view location) {
  location = trimBlanks(location);
  UriParts baseParts = splitUri(base);
  UriParts ref = splitUri(location);
  if (!baseParts.scheme) return Error{"missing protocol scheme"};
  UriParts target;
  // A reference with a scheme is absolute and takes nothing from the base.
  if (ref.scheme) {
    target = ref;
    target.path = removeDotSegments(ref.path);
  } else {
    target.scheme = baseParts.scheme;
    // "//other/x.exe" changes the host but keeps the base's scheme.
    if (ref.authority) {
      target.authority = ref.authority;
      target.path = removeDotSegments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = baseParts.authority;
      if (ref.path.empty()) {
        target.path = baseParts.path;
        // With no path, "?v=2" replaces the base's query, while a lone "#x" or an empty reference
        // keeps it.
        target.query = ref.query ? ref.query : baseParts.query;
      } else {
        target.path = removeDotSegments(ref.path.front() == '/' ? ref.path : mergePaths(baseParts, ref.path));
        target.query = ref.query;
      }
    }
    // The base's own fragment is never carried over.
    target.fragment = ref.fragment;
  }
  return joinUri(target);
}

std::optional<std::string> refererFor(std::string_view previous, std::string_view next) {
  UriParts from = splitUri(previous);
  UriParts to = splitUri(next);
  // splitUri has lowered both schemes, so "HTTPS" is recognised as well.
  if (from.scheme == std::optional<std::string>("https") && to.scheme == std::optional<std::string>("http")) {
    return std::nullopt;
  }
  from.fragment.reset();
  if (from.authority) {
    // User information may hold a password, so it is cut off before the address goes to the next
    // server.
    if (std::size_t at = from.authority->rfind('@'); at != std::string::npos) {
      from.authority = from.authority->substr(at + 1);
    }
  }
  return joinUri(from);
}

bool bypassesProxy(std::string_view host, std::uint16_t port, std::string_view noProxy) {
  std::string lowered = lowerAscii(host);
  std::string list = lowerAscii(noProxy);
  // A view into list, which has to live as long as the loop runs.
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = trimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") return true;
    // Empty entries, as in "a,,b", are skipped; the first entry that matches settles it.
    if (!entry.empty() && entryMatches(entry, lowered, port)) return true;
  }
  return false;
}

Result<std::optional<ProxyChoice>> proxyFor(const HttpUrl& target, std::string_view httpsProxy,
                                            std::string_view noProxy) {
  httpsProxy = trimBlanks(httpsProxy);
  // The empty optional means a direct connection, not an error; an unusable proxy address goes
  // unnoticed for hosts that do not need it.
  if (httpsProxy.empty() || isLoopbackHost(target.host) || bypassesProxy(target.host, target.port, noProxy)) {
    return std::optional<ProxyChoice>();
  }
  std::string address(httpsProxy);
  // Without a scheme, "proxy:3128" would split into scheme "proxy" and path "3128" and fail for
  // want of a host.
  if (address.find("://") == std::string::npos) address = "http://" + address;
  auto parsed = parseHttpUrl(address);
  if (!parsed)
    return Error{"invalid proxy address \"" + std::string(httpsProxy) + "\": " + parsed.error().text};
  if (parsed.value().scheme != "http") {
    return Error{"proxy scheme \"" + parsed.value().scheme + "\" is not supported"};
  }
  ProxyChoice choice;
  const HttpUrl& proxy = parsed.value();
  bool ipv6 = proxy.host.find(':') != std::string::npos;
  // The parser took the brackets off an IPv6 host, so they are put back: "::1" with port 3128
  // becomes "[::1]:3128".
  choice.hostPort = (ipv6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
  choice.userinfo = percentDecode(proxy.userinfo);
  return std::optional<ProxyChoice>(choice);
}

}  // namespace player
