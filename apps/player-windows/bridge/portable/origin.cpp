#include "bridge/portable/origin.h"

#include <charconv>

namespace player {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

int defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

}  // namespace

std::optional<Origin> parseOrigin(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = lowered(url.substr(0, colon));
  const int port = defaultPort(origin.scheme);
  if (port == 0) return std::nullopt;

  // Browsers take "\" as "/" in these schemes, so both end the authority.
  std::string_view rest = url.substr(colon + 1);
  if (rest.size() < 2 || (rest[0] != '/' && rest[0] != '\\') || (rest[1] != '/' && rest[1] != '\\'))
    return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user information

  std::string_view hostPart = authority, portPart;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      portPart = after.substr(1);
    }
    origin.host = lowered(hostPart);
    for (char c : std::string_view(origin.host).substr(1, origin.host.size() - 2))
      if (!isIpv6Char(c)) return std::nullopt;
  } else {
    const std::size_t portColon = authority.find(':');
    if (portColon != std::string_view::npos) {
      hostPart = authority.substr(0, portColon);
      portPart = authority.substr(portColon + 1);
    }
    origin.host = lowered(hostPart);
    for (char c : origin.host)
      if (!isHostNameChar(c)) return std::nullopt;
  }
  if (origin.host.empty() || origin.host == "[]") return std::nullopt;

  origin.port = port;
  if (!portPart.empty()) {
    int value = 0;
    const auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
    if (ec != std::errc() || end != portPart.data() + portPart.size() || value < 0 || value > 65535 ||
        portPart[0] == '+' || portPart[0] == '-')
      return std::nullopt;
    origin.port = value;
  }
  return origin;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  const auto first = parseOrigin(a);
  const auto second = parseOrigin(b);
  return first && second && *first == *second;
}

}  // namespace player
