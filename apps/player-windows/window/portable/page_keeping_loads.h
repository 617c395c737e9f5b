#pragma once
// Keeps track of the program's own loads of the player page among all the
// navigations the browser reports, and decides when such a load is tried
// again. Pure logic: the window feeds it the browser's navigation events and
// runs the timer it asks for.
//
// Only the program's own loads (the first one, each retry, each reload after
// a browser failure) are retried, and only when they fail for want of a
// connection; the page's and the user's own navigations are left alone.
//
// A navigation is taken for the program's own load by its address, never by
// its place among the events: the runtime may raise no start at all for a
// Navigate (a beforeunload prompt cancels it), and the page or the user may
// start a navigation of their own first. Taking "the next one" would then
// adopt wherever they went as the player page.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/portable/url.h"
#include "window/portable/webview2_enums.h"

namespace player {

// Navigation error statuses that mean "no connection" (the network is not up
// yet, the server cannot be reached): worth trying again later. Certificate
// errors, a cancelled or replaced navigation and the rest are not.
bool isNoConnectionStatus(webview2::COREWEBVIEW2_WEB_ERROR_STATUS status);

// Where one of the program's own loads landed. `httpsOnly` is false when any
// address on the way (the first one, a server redirect, the landing) was not
// https: such a path could have been steered by anyone on the network.
struct OwnLanding {
  std::string address;
  bool httpsOnly = false;
};

// What to do with a pending retry once a navigation has completed.
struct RetryDecision {
  enum class Kind { keep, retryAfter, cancel };
  Kind kind = Kind::keep;
  std::chrono::milliseconds pause{0};  // for retryAfter
};

class PlayerPageLoads {
 public:
  using Clock = std::chrono::milliseconds;  // a monotonic clock
  static constexpr std::chrono::milliseconds kFirstPause{2000};
  static constexpr std::chrono::milliseconds kLongestPause{60000};
  // How long a request waits for its navigation to start. The runtime raises
  // the start before any network traffic, within milliseconds; 15 s leaves
  // room for a renderer busy in the old page's unload handlers on a slow
  // machine, and a request older than that was cancelled (a beforeunload
  // prompt) and must not wait for a later navigation to the same address.
  static constexpr Clock kOwnStartWindow{15000};

  // The program is about to navigate to `address`, the player page: the
  // next top-level navigation to that same address (compared as parsed
  // addresses) that starts within kOwnStartWindow is that load. Replaces any
  // earlier request.
  void ownLoadRequested(std::string_view address, Clock now);
  // The navigation call was refused, so no such navigation will start.
  void ownLoadNotStarted();

  // A top-level navigation starts, or follows a server redirect (same id).
  // One to another address is someone else's: it leaves a pending request
  // waiting for its own start.
  void navigationStarting(std::uint64_t id, bool redirected, std::string_view uri, Clock now);
  // The content of a top-level navigation starts loading; `source` is the
  // view's address now. For the program's own load, not an error page, gives
  // where it landed: the address of its own last start or redirect, and only
  // when the view shows that same address (else nothing is adopted).
  std::optional<OwnLanding> contentLoading(std::uint64_t id, bool errorPage, std::string_view source);
  // A top-level navigation ended. A failed own load for want of a connection
  // asks for a retry after a pause of 2 s, doubled after each further such
  // failure up to 60 s; a successful own load starts the pauses again at 2 s.
  // Any successful navigation cancels a pending retry: a page is showing.
  RetryDecision navigationCompleted(std::uint64_t id, bool success,
                                    webview2::COREWEBVIEW2_WEB_ERROR_STATUS status);
  // The next retry's pause is the first again (the network may be back).
  void startPausesAgain() { nextPause_ = kFirstPause; }

 private:
  bool isRequestedStart(std::string_view uri, Clock now) const;

  std::optional<Url> requestedAddress_;  // waiting for its start
  Clock requestedAt_{0};
  std::optional<std::uint64_t> ownId_;
  std::string ownLastHop_;  // the own load's latest start or redirect address
  bool ownHttpsOnly_ = false;
  std::chrono::milliseconds nextPause_ = kFirstPause;
};

}  // namespace player
