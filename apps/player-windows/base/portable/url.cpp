/*
 * Reads web addresses into Url values and resolves references against them. parseUrl refuses
 * control characters, has splitWebAddress turn backslashes where the scheme asks for it and cut
 * the text into UriParts, and leaves the checks and the host, port and target to urlFromParts.
 * resolveReference takes a base Url back into parts, combines them with the reference's parts and
 * passes the outcome through the same urlFromParts, so both ways apply the same checks. Failures
 * come back as an Error inside the Result.
 */
#include "base/portable/url.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/portable/ascii.h"

namespace player {
namespace {

// The five components of RFC 3986's generic syntax; absent and empty differ.
struct UriParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The 0 from defaultPort doubles as "not special", so giving a scheme a port there also changes
// how its backslashes are read.
bool isSpecialScheme(std::string_view scheme) { return defaultPort(scheme) != 0; }

std::optional<std::string> schemeOf(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // A colon behind a slash, "?" or "#" belongs to a later part, so "a/b:c" has no scheme. Other
  // text before the colon is not checked, so "localhost:80" has the scheme "localhost".
  if (text.substr(0, colon).find_first_of("/\\?#") != std::string_view::npos) return std::nullopt;
  return lowerAscii(text.substr(0, colon));
}

// Browsers read "\" as "/" before the query of special-scheme addresses.
std::string withSlashes(std::string_view text) {
  std::string out(text);
  const std::size_t end = out.find_first_of("?#");
  for (std::size_t i = 0; i < out.size() && i < end; ++i)
    if (out[i] == '\\') out[i] = '/';
  return out;
}

UriParts splitUri(std::string_view text) {
  UriParts parts;
  // The fragment is cut first because a "?" after "#" belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query.
  if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (std::size_t question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  // Lowering ASCII keeps the length, so the scheme's size plus one for the colon is what has to
  // go.
  if (parts.scheme = schemeOf(text); parts.scheme) text.remove_prefix(parts.scheme->size() + 1);
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    std::size_t slash = text.find('/');
    parts.authority = std::string(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

// Splits with backslashes read as browsers read them, when the address (or,
// for a relative reference, its base) has a special scheme.
UriParts splitWebAddress(std::string_view text, bool baseIsSpecial) {
  const auto scheme = schemeOf(text);
  const bool special = scheme ? isSpecialScheme(*scheme) : baseIsSpecial;
  // The temporary string may end with this statement, since splitUri copies the parts it keeps.
  return splitUri(special ? withSlashes(text) : std::string(text));
}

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
      // At the top there is nothing to remove and ".." just goes, so "/../a" becomes "/a".
      if (!kept.empty()) kept.pop_back();
      trailingSlash = last;
    } else {
      // Empty segments are kept: "/a//b" stays as it is, and "/a/" keeps its final slash through
      // its empty last segment.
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
  // A path ending in "." or ".." names a folder, so "/a/b/.." becomes "/a/", not "/a".
  if (trailingSlash && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string mergePaths(const UriParts& base, std::string_view reference) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(reference);
  // What follows the base's last slash is replaced: "/a/b" with "c" gives "/a/c".
  return base.path.substr(0, slash + 1) + std::string(reference);
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Bytes that may not travel raw in a request line are percent-encoded, as
// browsers do with a pasted address.
std::string encodeTarget(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    // "%" is left out of this list so that escapes already present are not encoded twice. The
    // bytes C3 A9 become "%C3%A9".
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

// The address of parts already split (backslashes already read), checked.
Result<Url> urlFromParts(UriParts parts, std::string written) {
  if (!parts.scheme) return Error{"missing protocol scheme"};
  if (!parts.authority) return Error{"missing host"};

  Url result;
  result.written = std::move(written);
  result.scheme = *parts.scheme;
  std::string_view authority = *parts.authority;
  // The last "@" ends the user information, so "a@b@c" names the host "c".
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    result.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view portText;
  bool hasPort = false;
  // Brackets are handled first because an IPv6 address has colons of its own, where the split
  // below would cut it.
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
  // A bare colon, as in "host:", counts as no port written. For a scheme without a default the
  // port is then 0.
  if (hasPort && !portText.empty()) {
    auto port = parsePort(portText);
    if (!port) return Error{"invalid port \":" + std::string(portText) + "\" after host"};
    result.port = *port;
  } else {
    result.port = defaultPort(result.scheme);
  }
  result.target = encodeTarget(parts.path.empty() ? "/" : parts.path);
  if (parts.query) result.target += "?" + encodeTarget(*parts.query);
  // host, authority and portText are views into parts.authority, so it may be moved only once they
  // are used up; path and query likewise had to wait until the target was built.
  result.authority = std::move(*parts.authority);
  result.path = std::move(parts.path);
  result.query = std::move(parts.query);
  result.fragment = std::move(parts.fragment);
  return result;
}

UriParts partsOf(const Url& url) {
  // The scheme and authority become engaged optionals even when empty, so
  // withoutFragmentAndUserinfo can dereference the authority without a test.
  return UriParts{url.scheme, url.authority, url.path, url.query, url.fragment};
}

}  // namespace

std::optional<std::uint16_t> parsePort(std::string_view digits) {
  // Five digits always fit in unsigned. Leading zeros pass within that length: "00080" is 80, but
  // "000080" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first non-digit, so for "80x" only the comparison of end
  // catches the rest.
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

Result<Url> parseUrl(std::string_view url) {
  for (unsigned char c : url) {
    if (isControl(c)) return Error{"invalid control character in URL"};
  }
  return urlFromParts(splitWebAddress(url, false), std::string(url));
}

ResolvedReference resolveReference(const Url& base, std::string_view reference) {
  const UriParts baseParts = partsOf(base);
  UriParts ref = splitWebAddress(reference, isSpecialScheme(base.scheme));
  UriParts target;
  if (ref.scheme) {
    target = ref;
    target.path = removeDotSegments(ref.path);
  } else {
    target.scheme = baseParts.scheme;
    if (ref.authority) {
      target.authority = ref.authority;
      target.path = removeDotSegments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = baseParts.authority;
      if (ref.path.empty()) {
        target.path = baseParts.path;
        // An empty path keeps the base's path: "?x=1" replaces the query, while "#top" keeps it.
        target.query = ref.query ? ref.query : baseParts.query;
      } else {
        // With the base path "/x/y", "z" gives "/x/z" and "../z" gives "/z".
        target.path = removeDotSegments(ref.path.front() == '/' ? ref.path : mergePaths(baseParts, ref.path));
        target.query = ref.query;
      }
    }
    target.fragment = ref.fragment;
  }
  std::string written = joinUri(target);
  std::string scheme = *target.scheme;
  // A control character makes only url an error; written and scheme are still returned, so the
  // caller can tell where the reference led.
  const bool clean = std::none_of(written.begin(), written.end(), [](char c) { return isControl(c); });
  Result<Url> url =
      clean ? urlFromParts(std::move(target), written) : Error{"invalid control character in URL"};
  return ResolvedReference{std::move(written), std::move(scheme), std::move(url)};
}

std::string withoutFragmentAndUserinfo(const Url& url) {
  UriParts parts = partsOf(url);
  parts.fragment.reset();
  if (std::size_t at = parts.authority->rfind('@'); at != std::string::npos) {
    parts.authority = parts.authority->substr(at + 1);
  }
  return joinUri(parts);
}

std::optional<std::string> urlScheme(std::string_view url) { return schemeOf(url); }

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decoded output is not read again, so "%2541" gives "%41". A cut-off "%4" at the end is
    // copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
        hexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace player
