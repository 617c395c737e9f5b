// Page keeping's rules over a recording browser: which loads, registrations,
// timers and scripts each sequence of browser events gives.
#include "window/portable/page_keeping.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace player {
namespace {

using namespace webview2;
using std::chrono::milliseconds;

constexpr const char* kPlayer = "https://www.radio.example/player";
constexpr const char* kBare = "https://radio.example/player";
constexpr const char* kScript = "window.KAMBRULApp = {};";
// E_FAIL has its top bit set, so it is written unsigned and cast to the signed 32-bit result type.
// The report is expected to show it again as 0x80004005.
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// Records every call as one line; script registrations wait until the test
// answers them, as the runtime answers later.
class RecordingBrowser final : public PageBrowser {
 public:
  bool navigate(const std::string& address) override {
    calls.push_back("navigate " + address);
    return navigationsAccepted;
  }
  void addStartupScript(const std::string& script, ScriptAdded added) override {
    // A script counts as gated only when it contains kScript and its very first characters are the
    // top-window check. Anything else is logged as UNGATED and fails the comparison of calls.
    const bool gated =
        script.find(kScript) != std::string::npos && script.rfind("if (window === window.top", 0) == 0;
    calls.push_back(std::string("add") + (gated ? " gated" : " UNGATED") + originsIn(script));
    // Kept unanswered, so a test can let navigations happen between the registration and its
    // result.
    pending.push_back(std::move(added));
  }
  bool removeStartupScript(const std::string& id) override {
    calls.push_back("remove " + id);
    return true;
  }
  std::string documentAddress() const override { return document; }
  void runScript(const std::string& script) override { calls.push_back("run " + script); }
  void startTimer(milliseconds delay) override { calls.push_back("timer " + std::to_string(delay.count())); }
  void stopTimer() override { calls.push_back("stop timer"); }
  Clock now() const override { return clock; }
  void report(const std::string& what) override { calls.push_back("report " + what); }

  // Answers the oldest registration waiting.
  void answer(std::int32_t result, const std::string& id) {
    // Taken out of the list before it is called, because the callback can register another script
    // at once. That would add to pending while the callback being run was still stored inside it.
    ScriptAdded added = std::move(pending.front());
    pending.erase(pending.begin());
    added(result, id);
  }
  // Returns the calls so far and empties the log, so each expectation covers only what happened
  // since the last take. Registrations waiting in pending are not touched.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::vector<ScriptAdded> pending;
  // What the view shows; tests set it directly to make the view and the navigation disagree.
  std::string document;
  // Stands still unless a test moves it, so all recoveries in a test fall at the same instant.
  Clock clock{1'000'000};
  bool navigationsAccepted = true;

 private:
  // The origins the gate names, e.g. " [https://www.radio.example]".
  static std::string originsIn(const std::string& script) {
    // Takes the text from the first opening to the first closing bracket and strips the quotes, so
    // a list of two origins reads [a,b]. Without brackets it gives an empty string.
    const std::size_t open = script.find('[');
    const std::size_t close = script.find(']');
    if (open == std::string::npos || close == std::string::npos) return "";
    std::string list = script.substr(open, close - open + 1);
    std::erase(list, '"');
    return " " + list;
  }
};

class PageKeepingTest : public ::testing::Test {
 protected:
  // The handlers write into the same log as the browser's calls, so the tests also check the order
  // between, say, a timer and the offline notice.
  PageKeepingTest() {
    page.setPlayerPageScript(kScript);
    page.setOfflineHandler([this](bool offline) { browser.calls.push_back(offline ? "offline" : "online"); });
    page.setBrowserGoneHandler([this] { browser.calls.push_back("browser gone"); });
  }

  // One whole navigation of the browser's: its start, redirects, the
  // document's landing at the last address, its end.
  void navigation(std::uint64_t id, std::vector<std::string> addresses, bool success = true,
                  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
    // The first address is the start and every later one a redirect under the same id. The list
    // must not be empty when success is true, as its last entry becomes the document's address.
    for (std::size_t i = 0; i < addresses.size(); ++i) page.navigationStarting(id, i > 0, addresses[i]);
    if (success) {
      // Set before contentLoading, because the landing is accepted only if the view's address
      // agrees with the load's last hop.
      browser.document = addresses.back();
      page.contentLoading(id, false);
    }
    page.navigationCompleted(id, success, status);
  }
  void offlineLoad(std::uint64_t id) {
    navigation(id, {kPlayer}, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  }

  // The page is built from the two members above it. Members are constructed in order of
  // declaration and destroyed in reverse, so both exist for the page's whole life.
  RecordingBrowser browser;
  RecoveryBudget recoveries;
  PageKeeping page{browser, recoveries};
};

using Calls = std::vector<std::string>;

TEST_F(PageKeepingTest, TheFirstLoadRegistersTheGatedScriptBeforeItNavigates) {
  page.loadPage(kPlayer);
  // The navigation goes out while the registration is still unanswered; the answer on the next
  // line comes afterwards.
  EXPECT_EQ(browser.take(), (Calls{"add gated [https://www.radio.example]", "stop timer",
                                   "navigate " + std::string(kPlayer)}));
  browser.answer(0, "id-1");
  navigation(1, {kPlayer});
  EXPECT_EQ(browser.take(), (Calls{"stop timer"}))
      << "a landing on the player's own origin loads nothing more";
}

TEST_F(PageKeepingTest, OfflineRetriesWaitOnTheTimerAndEndWhenThePageShows) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  browser.take();
  offlineLoad(1);
  EXPECT_EQ(browser.take(), (Calls{"timer 2000", "offline"}));
  page.retryTimerElapsed();
  offlineLoad(2);
  // The second failure doubles the pause to 4000 but adds no second offline entry, since that
  // notice marks the change of state and not each failure.
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer), "timer 4000"}))
      << "offline is told once";
  page.retryTimerElapsed();
  navigation(3, {kPlayer});
  EXPECT_EQ(browser.take(),
            (Calls{"stop timer", "navigate " + std::string(kPlayer), "stop timer", "online"}));
}

TEST_F(PageKeepingTest, ConnectivityBackLoadsAtOnceOnlyWhileARetryWaits) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  offlineLoad(1);
  page.retryTimerElapsed();
  offlineLoad(2);  // the next pause would be 4 s
  browser.take();

  // Takes the place of the waiting timer: the timer is stopped and the load starts at once.
  page.connectivityMayBeBack();
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer)}));
  page.connectivityMayBeBack();
  EXPECT_EQ(browser.take(), Calls{}) << "a load under way: at most one load per event";
  // Two failures have already given 2000 and 4000, so an unbroken series would now give 8000. The
  // returned connectivity starts the series over at 2000.
  offlineLoad(3);
  EXPECT_EQ(browser.take(), (Calls{"timer 2000"})) << "the pauses start again from the first";

  page.retryTimerElapsed();
  navigation(4, {kPlayer});
  browser.take();
  page.connectivityMayBeBack();
  EXPECT_EQ(browser.take(), Calls{}) << "a page that shows is left alone";
}

TEST_F(PageKeepingTest, ALandingOnANewOriginRegistersAgainThenLoadsOnceMore) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  browser.take();
  // The redirect ends on an origin the registered script does not name. The old script is removed
  // and one naming both origins is added, but the page is not loaded again until that registration
  // is answered.
  navigation(1, {kPlayer, kBare});
  EXPECT_EQ(
      browser.take(),
      (Calls{"remove id-1", "add gated [https://www.radio.example,https://radio.example]", "stop timer"}));
  browser.answer(0, "id-2");
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer)}))
      << "the document under way never runs the new script";
  // The same redirect as before, but kBare is now among the registered origins. This is what stops
  // the cycle of landing, registering and loading again.
  navigation(2, {kPlayer, kBare});
  EXPECT_EQ(browser.take(), (Calls{"stop timer"}))
      << "the extra load's own landing registers and loads nothing more";
  EXPECT_TRUE(browser.pending.empty());
}

TEST_F(PageKeepingTest, ANewLandingWhileARegistrationWaitsIsRegisteredOnceItsAnswerComes) {
  page.loadPage(kPlayer);
  browser.take();
  // The new origin can only be remembered here: the first script has no id yet, so it cannot be
  // removed.
  navigation(1, {kPlayer, kBare});  // the first registration has no answer yet
  EXPECT_EQ(browser.take(), (Calls{"stop timer"})) << "nothing removed or added while one waits";
  browser.answer(0, "id-1");
  EXPECT_EQ(browser.take(),
            (Calls{"remove id-1", "add gated [https://www.radio.example,https://radio.example]"}));
  // Only this answer brings the extra load. The one before, for id-1, covered the old origin alone
  // and led to a replacement instead.
  browser.answer(0, "id-2");
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer)}))
      << "the extra load waits for the registration of the new origin";
}

TEST_F(PageKeepingTest, ARefusedRegistrationIsToldAndNeverLoops) {
  page.loadPage(kPlayer);
  browser.take();
  browser.answer(kRefused, "");
  EXPECT_EQ(browser.take(), (Calls{"report o script de início não foi registrado (0x80004005)"}));
  navigation(1, {kPlayer, kBare});
  browser.take();
  // The landing has asked for a second registration, and this refuses that one too. A reload or a
  // new attempt here could repeat without end while the runtime keeps refusing.
  browser.answer(kRefused, "");
  const Calls calls = browser.take();
  EXPECT_EQ(calls, (Calls{"report o script de início não foi registrado (0x80004005)"}))
      << "no extra load: the page would not get the object anyway";
}

TEST_F(PageKeepingTest, ALandingTheViewDoesNotShowIsNotAdopted) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  browser.take();
  page.navigationStarting(1, false, kPlayer);
  page.navigationStarting(1, true, kBare);
  // The load's last hop is kBare but the view shows a third address, so neither of the two may
  // become a player page.
  browser.document = "https://elsewhere.example/";
  page.contentLoading(1, false);
  EXPECT_FALSE(page.isPlayerPage("https://elsewhere.example/"));
  EXPECT_FALSE(page.isPlayerPage(kBare)) << "nothing adopted when the view and the load disagree";
  EXPECT_EQ(browser.take(), Calls{});
}

TEST_F(PageKeepingTest, RecoveriesReloadOrRestartWithinTheBudget) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  offlineLoad(1);
  browser.take();
  // A retry waits; the renderer ends: the reload replaces the retry.
  page.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer)}));
  // Must leave no trace in the budget either; otherwise the browser's exit further down would be
  // the fourth recovery and be turned away.
  page.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(browser.take(), Calls{}) << "the runtime recovers that one itself";
  page.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  page.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // The unresponsive renderer is answered with a reload, while the ended browser process only
  // calls the handler, as there is no browser left to navigate. Both draw on the same budget.
  EXPECT_EQ(browser.take(), (Calls{"stop timer", "navigate " + std::string(kPlayer), "browser gone"}));
  page.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(browser.take(), Calls{}) << "a fourth within ten minutes: the program stays as it is";
  // Three entries, one for each recovery carried out: the first reload, the second reload and the
  // lost browser. The GPU exit and the refused fourth add none.
  EXPECT_EQ(recoveries.history(), "1000000,1000000,1000000");
}

TEST_F(PageKeepingTest, ScriptsRunOnlyIntoThePlayerPage) {
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  navigation(1, {kPlayer});
  browser.take();
  page.runScript("reply()");
  // The address is checked at each call, so a reply meant for the player is dropped once the view
  // has moved elsewhere. Only the first of the two calls reaches the browser.
  browser.document = "https://elsewhere.example/";
  page.runScript("reply()");
  EXPECT_EQ(browser.take(), (Calls{"run reply()"}));
}

TEST_F(PageKeepingTest, ANavigationTheBrowserRefusesLeavesNoRequestWaiting) {
  browser.navigationsAccepted = false;
  page.loadPage(kPlayer);
  browser.answer(0, "id-1");
  browser.take();
  browser.navigationsAccepted = true;
  // Starts at the requested address and would be adopted, redirect included, if the refused
  // request were still waiting.
  navigation(1, {kPlayer, kBare});
  EXPECT_FALSE(page.isPlayerPage(kBare)) << "a later navigation to the address is not the refused load";
}

}  // namespace
}  // namespace player
