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
  // As written, fragment and user information included: error texts quote
  // it, and references (a redirect's Location) resolve against it.
  std::string written;
  std::string scheme;      // lower case
  std::string userinfo;    // before "@", as written
  std::string host;        // lower case; an IPv6 address without its brackets
  std::uint16_t port = 0;  // the scheme's default port when none is written
  std::string target;      // path and query as sent: "/a/b.exe?x=1"; "/" when empty
};

// The error text is the cause only ("missing host", "invalid port ...").
Result<Url> parseUrl(std::string_view url);

// The absolute address a reference leads to from `base` (reference
// resolution of RFC 3986, section 5); backslashes read as in parseUrl.
Result<std::string> resolveReference(std::string_view base, std::string_view reference);

// The address without its fragment and user information.
std::string withoutFragmentAndUserinfo(std::string_view url);

// The scheme of an address (lower case), or nothing when it has none.
std::optional<std::string> urlScheme(std::string_view url);

// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace player
