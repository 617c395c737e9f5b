#include "window/portable/page_keeping_loads.h"

#include <algorithm>
#include <utility>

#include "base/portable/url.h"
#include "window/portable/webview2_enums.h"

namespace player {
namespace {

bool isHttps(std::string_view address) { return urlScheme(address) == "https"; }

// The same address as a browser reports it: scheme and host in any case, a
// default port written or not, an empty path as "/". The fragment does not
// take part (the browser may drop it); user information does.
bool sameAddress(const Url& x, const Url& y) {
  return x.scheme == y.scheme && x.userinfo == y.userinfo && x.host == y.host && x.port == y.port &&
         x.target == y.target;
}

bool sameAddress(const Url& x, std::string_view b) {
  const Result<Url> second = parseUrl(b);
  return second && sameAddress(x, second.value());
}

bool sameAddress(std::string_view a, std::string_view b) {
  const Result<Url> first = parseUrl(a);
  return first && sameAddress(first.value(), b);
}

}  // namespace

bool isNoConnectionStatus(webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) {
  using namespace webview2;
  switch (status) {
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
  // Parsed once here, compared with each navigation's address as it starts.
  Result<Url> parsed = parseUrl(address);
  requestedAddress_.reset();
  if (parsed) requestedAddress_ = std::move(parsed).value();
  requestedAt_ = now;
  ownId_.reset();
}

void PlayerPageLoads::ownLoadNotStarted() { requestedAddress_.reset(); }

bool PlayerPageLoads::isRequestedStart(std::string_view uri, Clock now) const {
  return requestedAddress_ && now >= requestedAt_ && now - requestedAt_ <= kOwnStartWindow &&
         sameAddress(*requestedAddress_, uri);
}

void PlayerPageLoads::navigationStarting(std::uint64_t id, bool redirected, std::string_view uri, Clock now) {
  if (redirected) {
    if (ownId_ == id) {
      ownHttpsOnly_ = ownHttpsOnly_ && isHttps(uri);
      ownLastHop_ = std::string(uri);
    }
    return;
  }
  if (isRequestedStart(uri, now)) {
    requestedAddress_.reset();
    ownId_ = id;
    ownLastHop_ = std::string(uri);
    ownHttpsOnly_ = isHttps(uri);
  } else if (ownId_ != id) {
    // Someone else's navigation replaces ours; it ends as cancelled.
    ownId_.reset();
  }
}

std::optional<OwnLanding> PlayerPageLoads::contentLoading(std::uint64_t id, bool errorPage,
                                                          std::string_view source) {
  // The landing is where the load's own events went, never only where the
  // view says it is: that would trust the runtime to have updated its
  // address before this event.
  if (ownId_ != id || errorPage || !sameAddress(ownLastHop_, source)) return std::nullopt;
  return OwnLanding{ownLastHop_, ownHttpsOnly_ && isHttps(ownLastHop_)};
}

RetryDecision PlayerPageLoads::navigationCompleted(std::uint64_t id, bool success,
                                                   webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const bool own = ownId_ == id;
  if (own) ownId_.reset();
  if (success) {
    if (own) nextPause_ = kFirstPause;
    return {RetryDecision::Kind::cancel};
  }
  if (!own || !isNoConnectionStatus(status)) return {};
  const std::chrono::milliseconds pause = nextPause_;
  nextPause_ = std::min(nextPause_ * 2, kLongestPause);
  return {RetryDecision::Kind::retryAfter, pause};
}

}  // namespace player
