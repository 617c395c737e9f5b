#pragma once
// Web origins (scheme, host, port), used to answer only the player page.
#include <optional>
#include <string>
#include <string_view>

namespace player {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the scheme's default port when none is written

  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http, https, ws or wss address. Anything else
// (another scheme, no host, a bad port, characters a browser would have
// encoded) gives nothing: such an address has no origin that can match.
std::optional<Origin> parseOrigin(std::string_view url);

// As a document's location.origin gives it: "https://radio.example", a port
// only when not the scheme's default.
std::string originText(const Origin& origin);

}  // namespace player
