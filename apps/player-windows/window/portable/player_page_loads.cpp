/*
 * Picks the program's own load of the player page out of the browser's navigation events and sets
 * the pause before a failed one is retried. A request stores an address and a time; a matching
 * start turns it into a navigation id, and later redirect, content and completion events count as
 * the own load only under that id. The https flag and the growing pause are carried from event to
 * event.
 */
#include "window/portable/player_page_loads.h"

#include <algorithm>

#include "base/portable/url.h"
#include "window/portable/webview2_enums.h"

namespace player {
namespace {

bool isHttps(std::string_view address) { return urlScheme(address) == "https"; }

// The same address as a browser reports it: scheme and host in any case, a
// default port written or not, an empty path as "/". The fragment does not
// take part (the browser may drop it); user information does.
bool sameAddress(std::string_view a, std::string_view b) {
  const Result<Url> first = parseUrl(a);
  const Result<Url> second = parseUrl(b);
  // An address that does not parse matches nothing, not even itself.
  if (!first || !second) return false;
  const Url& x = first.value();
  const Url& y = second.value();
  return x.scheme == y.scheme && x.userinfo == y.userinfo && x.host == y.host && x.port == y.port &&
         x.target == y.target;
}

}  // namespace

bool isNoConnectionStatus(int webErrorStatus) {
  using namespace webview2;
  switch (webErrorStatus) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return true;
    default: return false;
  }
}

void PlayerPageLoads::ownLoadRequested(std::string_view address, Clock now) {
  requestedAddress_ = std::string(address);
  requestedAt_ = now;
  // The earlier load is forgotten, so its late completion counts as someone else's and asks for no
  // retry.
  ownId_.reset();
}

void PlayerPageLoads::ownLoadNotStarted() { requestedAddress_.reset(); }

bool PlayerPageLoads::isRequestedStart(std::string_view uri, Clock now) const {
  // Without the first time check, a clock reading before the request would give a negative age and
  // pass the window; an age of exactly kOwnStartWindow still matches.
  return requestedAddress_ && now >= requestedAt_ && now - requestedAt_ <= kOwnStartWindow &&
         sameAddress(uri, *requestedAddress_);
}

void PlayerPageLoads::navigationStarting(std::uint64_t id, bool redirected, std::string_view uri, Clock now) {
  if (redirected) {
    // One hop without https settles it: https, http, https still ends as false.
    if (ownId_ == id) ownHttpsOnly_ = ownHttpsOnly_ && isHttps(uri);
    return;
  }
  if (isRequestedStart(uri, now)) {
    requestedAddress_.reset();
    ownId_ = id;
    ownHttpsOnly_ = isHttps(uri);
  } else if (ownId_ != id) {
    // Someone else's navigation replaces ours; it ends as cancelled.
    ownId_.reset();
  }
}

std::optional<OwnLanding> PlayerPageLoads::contentLoading(std::uint64_t id, bool errorPage,
                                                          std::string_view source) {
  if (ownId_ != id || errorPage) return std::nullopt;
  return OwnLanding{std::string(source), ownHttpsOnly_ && isHttps(source)};
}

RetryDecision PlayerPageLoads::navigationCompleted(std::uint64_t id, bool success, int webErrorStatus) {
  const bool own = ownId_ == id;
  if (own) ownId_.reset();
  if (success) {
    if (own) nextPause_ = kFirstPause;
    return {RetryDecision::Kind::cancel};
  }
  if (!own || !isNoConnectionStatus(webErrorStatus)) return {};
  // The current pause is handed out before doubling: 2, 4, 8, 16, 32, then 60 s, since 64 is
  // capped.
  const std::chrono::milliseconds pause = nextPause_;
  nextPause_ = std::min(nextPause_ * 2, kLongestPause);
  return {RetryDecision::Kind::retryAfter, pause};
}

}  // namespace player
