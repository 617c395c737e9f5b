#pragma once
// The pure rules of the self-update: which addresses are accepted, the texts
// of its errors, and what the update client decides per hop (the address a
// redirect leads to, the Referer it sends, whether the proxy is used). The
// Win32 side only carries these decisions out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"

namespace player {

inline constexpr std::uint64_t kMinimumUpdateSize = 1'000'000;  // decimal on purpose
inline constexpr int kMaxUpdateRequests = 10;                   // the 10th redirect fails

inline constexpr std::string_view kInvalidAddressText = "endereço inválido";
inline constexpr std::string_view kIncompleteText = "arquivo incompleto";
inline constexpr std::string_view kBadSignatureText = "assinatura inválida";

// Starts with "https://" and its part before the first "?" ends in ".exe",
// both case-sensitive; nothing else is looked at (a "#" is not stripped).
bool isUpdateAddress(std::string_view address);

// "download 404"
std::string downloadStatusError(int status);
// Get "https://host/x.exe": cause   (operation "Get" or "parse")
std::string requestError(std::string_view operation, std::string_view url, std::string_view cause);
// open C:\x\p.exe.novo: reason
std::string openError(std::string_view path, std::string_view reason);
// rename C:\x\p.exe C:\x\p.exe.velho: reason
std::string renameError(std::string_view from, std::string_view to, std::string_view reason);

// The absolute address a Location header leads to, resolved against the
// address that answered (blanks around the header value are ignored).
Result<std::string> resolveLocation(std::string_view base, std::string_view location);

// The Referer sent to `next` when redirected from `previous`: the previous
// address without its fragment and user information; none from https to
// plain http.
std::optional<std::string> refererFor(std::string_view previous, std::string_view next);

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
