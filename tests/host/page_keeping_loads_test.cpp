/*
 * Drives PlayerPageLoads with hand-made navigation events and checks two answers: whether a failed
 * load is retried, and where the program's own load landed. Each sequence follows the browser's
 * order: a request, the start of a navigation under an id, redirects under the same id, content
 * loading, then completion. A navigation counts as the program's own only when it starts at the
 * requested address while the request still waits. Times are passed in as values, so nothing here
 * sleeps or reads a real clock.
 */
#include "window/portable/page_keeping_loads.h"

#include <gtest/gtest.h>

#include <vector>

namespace player {
namespace {

using std::chrono::milliseconds;
using Kind = RetryDecision::Kind;

constexpr const char* kPlayer = "https://www.radio.example/player";
// An arbitrary fixed instant; only distances from it matter, as in the expiry case that adds to
// kOwnStartWindow.
constexpr PlayerPageLoads::Clock kNow{1000000};

// Lets the tables write statuses as plain numbers. Where a parameter or loop variable is also
// called status, it hides this function, hence the calls written player::status.
webview2::COREWEBVIEW2_WEB_ERROR_STATUS status(int value) {
  return static_cast<webview2::COREWEBVIEW2_WEB_ERROR_STATUS>(value);
}

TEST(NoConnectionStatus, OnlyTheConnectionFailuresRetry) {
  for (int status = 0; status <= 18; ++status) {
    // Retried are 6, 7 and 9 to 13. The gap at 8 is deliberate: an invalid server response means
    // something did answer, and a later test expects it to be kept.
    const bool expected = status == 6 || status == 7 || (status >= 9 && status <= 13);
    EXPECT_EQ(isNoConnectionStatus(player::status(status)), expected) << "status " << status;
  }
}

// One own load that fails with `status`; gives the decision.
RetryDecision failOwnLoad(PlayerPageLoads& loads, std::uint64_t id, int status) {
  // The request must come before the start, since a start with no request waiting is treated as
  // somebody else's navigation and its failure would give keep instead of a retry.
  loads.ownLoadRequested(kPlayer, kNow);
  loads.navigationStarting(id, false, kPlayer, kNow);
  return loads.navigationCompleted(id, false, player::status(status));
}

// The doubling lives in the PlayerPageLoads object, so one object takes all the failures in turn.
TEST(PlayerPageLoads, PausesDoubleFromTwoSecondsUpToAMinuteUntilALoadSucceeds) {
  PlayerPageLoads loads;
  std::vector<long long> pauses;
  std::uint64_t id = 1;
  // Every retried status appears, with 12 twice, so the pause is shown to depend on how many
  // failures came before and not on which status they had.
  for (int status : {12, 13, 6, 7, 9, 10, 11, 12}) {
    RetryDecision decision = failOwnLoad(loads, id++, status);
    ASSERT_EQ(decision.kind, Kind::retryAfter) << "status " << status;
    pauses.push_back(decision.pause.count());
  }
  // The pause doubles from 2000 ms: the fifth is 32000, the sixth would be 64000 and is held at
  // 60000, where it stays.
  EXPECT_EQ(pauses, (std::vector<long long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

  // A success between failures resets the doubling; without it the next failure would give 60000
  // again.
  loads.ownLoadRequested(kPlayer, kNow);
  loads.navigationStarting(id, false, kPlayer, kNow);
  EXPECT_EQ(loads.navigationCompleted(id++, true, status(0)).kind, Kind::cancel)
      << "success ends the retries";
  EXPECT_EQ(failOwnLoad(loads, id, 12).pause, milliseconds(2000)) << "a later failure starts at 2 s again";
}

TEST(PlayerPageLoads, WhatIsNeverRetried) {
  struct Case {
    const char* label;
    int status;
  };
  const Case statuses[] = {
      {"certificate expired", 2},     {"certificate invalid", 5},
      {"cancelled or replaced", 14},  {"unknown", 0},
      {"invalid server response", 8}, {"redirect failed", 15},
  };
  for (const Case& c : statuses) {
    // A fresh object for each row, so no earlier failure or leftover request can influence the
    // decision.
    PlayerPageLoads loads;
    EXPECT_EQ(failOwnLoad(loads, 1, c.status).kind, Kind::keep) << c.label;
  }

  PlayerPageLoads loads;
  loads.ownLoadRequested(kPlayer, kNow);
  loads.navigationStarting(1, false, kPlayer, kNow);
  // Completing the own load with success ends the program's claim, so the navigation that follows
  // under id 2 is foreign although its status 12 would otherwise be retried.
  EXPECT_EQ(loads.navigationCompleted(1, true, status(0)).kind, Kind::cancel);
  // The page (or the user) goes somewhere and fails offline: not ours.
  loads.navigationStarting(2, false, "https://www.radio.example/outra", kNow);
  EXPECT_EQ(loads.navigationCompleted(2, false, status(12)).kind, Kind::keep);

  // Our load replaced by the page's before it completed: neither is retried.
  loads.ownLoadRequested(kPlayer, kNow);
  loads.navigationStarting(3, false, kPlayer, kNow);
  // The second start, under a new id and for another address, takes over while id 3 is still open.
  // Id 3 then ends as cancelled, which is not a connection failure, and id 4 was never requested.
  loads.navigationStarting(4, false, "https://www.radio.example/outra", kNow);
  EXPECT_EQ(loads.navigationCompleted(3, false, status(14)).kind, Kind::keep);
  EXPECT_EQ(loads.navigationCompleted(4, false, status(12)).kind, Kind::keep);

  // A load that never started (Navigate refused) does not adopt the next one.
  loads.ownLoadRequested(kPlayer, kNow);
  // Withdraws the request. Without this call the start of id 5, which has exactly the requested
  // address, would be adopted and its failure retried.
  loads.ownLoadNotStarted();
  loads.navigationStarting(5, false, kPlayer, kNow);
  EXPECT_EQ(loads.navigationCompleted(5, false, status(12)).kind, Kind::keep);
}

TEST(PlayerPageLoads, AnyPageThatLoadsCancelsAPendingRetry) {
  PlayerPageLoads loads;
  // The retry is now pending. Id 2 starts without a new request, so it is not an own load, yet its
  // success must still give cancel, or the timer would later reload a page that already works.
  ASSERT_EQ(failOwnLoad(loads, 1, 12).kind, Kind::retryAfter);
  // The user presses the error page's reload meanwhile, and it works.
  loads.navigationStarting(2, false, kPlayer, kNow);
  EXPECT_EQ(loads.navigationCompleted(2, true, status(0)).kind, Kind::cancel);
}

// A landing is reported only when the view's address agrees with the last hop of the own load and
// the document is not an error page. The address then comes from the load, and httpsOnly tells
// whether every hop used https.
TEST(PlayerPageLoads, LandingOfTheOwnLoadThroughRedirects) {
  struct Case {
    const char* label;
    std::vector<const char*> redirects;
    const char* source;  // the view's address at ContentLoading
    bool errorPage;
    bool landed;
    bool httpsOnly;
  };
  const Case cases[] = {
      {"no redirect", {}, kPlayer, false, true, true},
      {"www to the bare domain",
       {"https://radio.example/player"},
       "https://radio.example/player",
       false,
       true,
       true},
      {"through plain http",
       {"http://radio.example/player", "https://radio.example/player"},
       "https://radio.example/player",
       false,
       true,
       false},
      {"landing in plain http",
       {"http://radio.example/player"},
       "http://radio.example/player",
       false,
       true,
       false},
      {"the error page of a failed load", {}, kPlayer, true, false, false},
      {"the view already shows another address than the load's last hop",
       {"https://radio.example/player"},
       "https://elsewhere.example/player",
       false,
       false,
       false},
      {"the view still shows the address before the redirect",
       {"https://radio.example/player"},
       kPlayer,
       false,
       false,
       false},
      {"the view writes the landing otherwise (case, default port)",
       {"https://radio.example/player"},
       "HTTPS://Radio.Example:443/player",
       false,
       true,
       true},
  };
  for (const Case& c : cases) {
    PlayerPageLoads loads;
    loads.ownLoadRequested(kPlayer, kNow);
    loads.navigationStarting(7, false, kPlayer, kNow);
    // Redirects repeat id 7 with the redirect flag set, which extends the chain of the same load
    // instead of starting another.
    for (const char* hop : c.redirects) loads.navigationStarting(7, true, hop, kNow);
    std::optional<OwnLanding> landing = loads.contentLoading(7, c.errorPage, c.source);
    ASSERT_EQ(landing.has_value(), c.landed) << c.label;
    if (!landing) continue;
    EXPECT_EQ(landing->address, c.redirects.empty() ? kPlayer : c.redirects.back()) << c.label;
    EXPECT_EQ(landing->httpsOnly, c.httpsOnly) << c.label;
  }
}

TEST(PlayerPageLoads, OtherNavigationsNeverLand) {
  PlayerPageLoads loads;
  loads.ownLoadRequested(kPlayer, kNow);
  loads.navigationStarting(1, false, kPlayer, kNow);
  loads.contentLoading(1, false, kPlayer);
  loads.navigationCompleted(1, true, status(0));
  // A later navigation by the page, redirected or not, and a redirect that
  // arrives with another navigation's id.
  loads.navigationStarting(2, false, "https://terceiro.example/", kNow);
  loads.navigationStarting(2, true, "https://quarto.example/", kNow);
  // Id 2 was never requested, so its redirect and matching view address do not make it a landing.
  // Id 1 was ours but has completed, and an id is not accepted again after that.
  EXPECT_FALSE(loads.contentLoading(2, false, "https://quarto.example/"));
  EXPECT_FALSE(loads.contentLoading(1, false, "https://quarto.example/")) << "the own load is over";
}

// The sequences where "the next navigation after our Navigate" is not ours.
// Each ends with a navigation to another https site that lands: it must
// never be taken for the player page's landing.
TEST(PlayerPageLoads, OnlyANavigationToTheRequestedAddressIsOurs) {
  constexpr const char* kElsewhere = "https://elsewhere.example/";
  using std::chrono::seconds;

  {
    SCOPED_TRACE("no start for our Navigate (a beforeunload prompt cancelled it), then the page's own");
    PlayerPageLoads loads;
    loads.ownLoadRequested(kPlayer, kNow);
    // Starts one second after the request, well before it expires, so only the differing address
    // keeps it from being adopted.
    loads.navigationStarting(1, false, kElsewhere, kNow + seconds(1));
    EXPECT_FALSE(loads.contentLoading(1, false, kElsewhere));
    EXPECT_EQ(loads.navigationCompleted(1, false, status(12)).kind, Kind::keep) << "not retried either";
  }
  {
    SCOPED_TRACE("the page's navigation races our reload and starts first");
    PlayerPageLoads loads;
    loads.ownLoadRequested(kPlayer, kNow);
    loads.navigationStarting(1, false, kElsewhere, kNow);
    // Written with other capitals, the default port and a fragment, yet it must count as the
    // requested address. The foreign start of id 1 must not have used up the request, or id 2
    // would find nothing waiting.
    loads.navigationStarting(2, false, "HTTPS://WWW.Radio.Example:443/player#top", kNow + seconds(1));
    loads.navigationStarting(2, true, "https://radio.example/player", kNow + seconds(1));
    EXPECT_FALSE(loads.contentLoading(1, false, kElsewhere));
    const std::optional<OwnLanding> landing = loads.contentLoading(2, false, "https://radio.example/player");
    ASSERT_TRUE(landing) << "the foreign start left our request waiting";
    EXPECT_EQ(landing->address, "https://radio.example/player");
    EXPECT_TRUE(landing->httpsOnly);
  }
  {
    SCOPED_TRACE("our start arrives after the request expired");
    PlayerPageLoads loads;
    loads.ownLoadRequested(kPlayer, kNow);
    // One second past the window. The address matches exactly, so age alone is what rejects this
    // start, and the redirect after it must not land as ours.
    loads.navigationStarting(1, false, kPlayer, kNow + PlayerPageLoads::kOwnStartWindow + seconds(1));
    loads.navigationStarting(1, true, kElsewhere, kNow + PlayerPageLoads::kOwnStartWindow + seconds(1));
    EXPECT_FALSE(loads.contentLoading(1, false, kElsewhere));
  }
  {
    SCOPED_TRACE("the same path on another host or port, or another path");
    // Each address differs from kPlayer in one respect: host, port, path or scheme. The comparison
    // must cover them all, so a mere prefix match would let the first and third through.
    for (const char* other :
         {"https://www.radio.example.evil/player", "https://www.radio.example:8443/player",
          "https://www.radio.example/player/x", "http://www.radio.example/player"}) {
      PlayerPageLoads loads;
      loads.ownLoadRequested(kPlayer, kNow);
      loads.navigationStarting(1, false, other, kNow);
      EXPECT_FALSE(loads.contentLoading(1, false, other)) << other;
    }
  }
}

}  // namespace
}  // namespace player
