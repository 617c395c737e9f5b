#pragma once
// One reading of web addresses for the whole program: the bridge compares
// the page's origin with it and the update client sends its requests by it,
// so the two can never disagree about which host an address names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/portable/error.h"

namespace player {

// 80 for http and ws, 443 for https and wss, 0 for every other scheme.
std::uint16_t defaultPort(std::string_view scheme);

// A port written in decimal, 1 to 65535, digits only.
std::optional<std::uint16_t> parsePort(std::string_view digits);

// An absolute address split as a browser reads it. In http, https, ws and
// wss addresses a "\" before the query counts as "/", as browsers take it,
// so "https://a.example\@b.example/" names the host a.example.
struct Url {
  // As written, fragment and user information included: error texts quote it.
  std::string written;
  std::string scheme;      // lower case
  std::string userinfo;    // before "@", as written
  std::string host;        // lower case; an IPv6 address without its brackets
  std::uint16_t port = 0;  // the scheme's default port when none is written
  std::string target;      // path and query as sent: "/a/b.exe?x=1"; "/" when empty
  // The parts as read (backslashes already slashes), which references (a
  // redirect's Location) resolve against: no second reading of the text.
  std::string authority;  // user information, host and port as written
  std::string path;       // as written, "" when empty
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The error text is the cause only ("missing host", "invalid port ...").
Result<Url> parseUrl(std::string_view url);

// Where a reference leads from `base` (reference resolution of RFC 3986,
// section 5, on base's parts; backslashes read as in parseUrl): the address
// as text, its scheme, and the address parsed, or why it does not parse (a
// Location may lead to "mailto:x", which has a scheme and no host).
struct ResolvedReference {
  std::string written;
  std::string scheme;  // lower case
  Result<Url> url;
};
ResolvedReference resolveReference(const Url& base, std::string_view reference);

// The address without its fragment and user information.
std::string withoutFragmentAndUserinfo(const Url& url);

// The scheme of an address (lower case), or nothing when it has none.
std::optional<std::string> urlScheme(std::string_view url);

// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace player
