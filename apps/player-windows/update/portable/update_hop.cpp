/*
 * Turns the answer to one request into the next request, or into none when the download has its
 * final answer. The Location is resolved to an absolute address as text, which must pass the
 * request limit and the https check before it is parsed into a Url; the Referer comes from the
 * address just left.
 */
#include "update/portable/update_hop.h"

#include "base/portable/ascii.h"
#include "update/portable/update_limits.h"
#include "update/portable/update_texts.h"

namespace player {
namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<std::optional<NextHop>> nextHop(const Url& current, const HopAnswer& answer, int requestsSoFar) {
  if (!isRedirect(answer.status) || answer.location.empty()) return std::optional<NextHop>();
  auto resolved = resolveLocation(current, answer.location);
  // There is no absolute address to quote yet, so the error shows the header as it came.
  if (!resolved) return Error{requestError("parse", answer.location, resolved.error().text)};
  const std::string& address = resolved.value();
  if (requestsSoFar >= kMaxUpdateRequests) return Error{requestError("Get", address, redirectLimitText())};
  if (urlScheme(address) != "https") return Error{requestError("Get", address, kRedirectNotHttpsText)};
  auto next = parseUrl(address);
  if (!next) return Error{requestError("parse", address, next.error().text)};
  // Read before the next line moves the Url out.
  std::optional<std::string> referer = refererFor(current, next.value());
  return std::optional<NextHop>(NextHop{std::move(next.value()), std::move(referer)});
}

Result<std::string> resolveLocation(const Url& base, std::string_view location) {
  return resolveReference(base.written, trimBlanks(location));
}

std::optional<std::string> refererFor(const Url& previous, const Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return std::nullopt;
  return withoutFragmentAndUserinfo(previous.written);
}

}  // namespace player
