#pragma once
// The rule of one hop of the update's download: what follows the answer to a
// request. Redirects are followed by this rule, not by WinHTTP, so that each
// hop is held to https, counted, and given its Referer.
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
// away from https, or to an address that does not parse.
Result<std::optional<NextHop>> nextHop(const Url& current, const HopAnswer& answer, int requestsSoFar);

// The absolute address a Location header leads to, resolved against the
// address that answered (blanks around the header value are ignored).
Result<std::string> resolveLocation(const Url& base, std::string_view location);

// The Referer sent to `next` when redirected from `previous`: the previous
// address without its fragment and user information; none from https to
// plain http.
std::optional<std::string> refererFor(const Url& previous, const Url& next);

}  // namespace player
