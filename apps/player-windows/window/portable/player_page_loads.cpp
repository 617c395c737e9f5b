#include "window/portable/player_page_loads.h"

#include <algorithm>

namespace player {
namespace {

bool isHttps(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = address[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

bool isNoConnectionStatus(int webErrorStatus) {
  switch (webErrorStatus) {
    case 6:   // server unreachable
    case 7:   // timeout
    case 9:   // connection aborted
    case 10:  // connection reset
    case 11:  // disconnected
    case 12:  // cannot connect
    case 13:  // host name not resolved
      return true;
    default: return false;
  }
}

void PlayerPageLoads::ownLoadRequested() {
  awaitingOwnStart_ = true;
  ownId_.reset();
}

void PlayerPageLoads::ownLoadNotStarted() { awaitingOwnStart_ = false; }

void PlayerPageLoads::navigationStarting(std::uint64_t id, bool redirected, std::string_view uri) {
  if (redirected) {
    if (ownId_ == id) ownHttpsOnly_ = ownHttpsOnly_ && isHttps(uri);
    return;
  }
  if (awaitingOwnStart_) {
    awaitingOwnStart_ = false;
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
  const std::chrono::milliseconds pause = nextPause_;
  nextPause_ = std::min(nextPause_ * 2, kLongestPause);
  return {RetryDecision::Kind::retryAfter, pause};
}

}  // namespace player
