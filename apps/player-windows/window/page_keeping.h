#pragma once
// Keeping the player page in the window: the program's own loads of it,
// their retries while offline, where its server redirects them, recovery
// from browser process failures, and scripts run only into the player page.
// The decisions are the portable PlayerPageLoads, PlayerOrigins and
// RecoveryBudget; this part wires them to the browser's events and a window
// timer. Window thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/handles.h"
#include "bridge/portable/player_origins.h"
#include "window/browser_control.h"
#include "window/portable/browser_recovery.h"
#include "window/portable/player_page_loads.h"
#include "window/portable/work_queue.h"
#include "window/window_work_queue.h"

namespace player {

class PageKeeping final : public NavigationEvents {
 public:
  // The window's timer of this id retries a load; its WM_TIMER goes to
  // retryTimerElapsed.
  static constexpr UINT_PTR kRetryTimer = 1;

  // All three outlive this object; `window` is the window whose timer
  // retries, made before the first load.
  PageKeeping(const UniqueWindow& window, BrowserControl& browser, WindowWorkQueue& tasks);

  // Loads the player page and keeps it: a load that fails for want of a
  // connection is tried again after a pause, a renderer that ends or hangs
  // gets the page loaded again, a browser process that ends calls the
  // browser-gone handler (from the work queue), within a budget of
  // recoveries that a restarted program inherits.
  void loadPage(const std::string& address);
  // The start-up script, given only to a top-level document of an origin
  // the bridge answers: registered gated by the first loadPage, and again
  // whenever the program's own load lands on a new origin. Before loadPage.
  void setPlayerPageScript(std::string script) { playerPageScript_ = std::move(script); }
  // True when a document at that address belongs to the player page: its
  // origin, or the https origin where the page's server redirected our load.
  bool isPlayerPage(std::string_view documentUrl) const;
  // Runs the script in the current document, unless that document is not
  // the player page's (the page or the user went elsewhere meanwhile).
  void runScript(const std::string& script);
  void setBrowserGoneHandler(WorkQueue::Task handler) { browserGone_ = std::move(handler); }
  // Restarts count with the recoveries, in the same budget a restarted
  // program inherits. True, taking a slot, when a restart the page asks for
  // may go ahead.
  bool takeRestart();
  // True when an update may start: its restart would fit the budget.
  bool updateMayRestart();
  // The restart into an updated build is about to happen: it takes its slot.
  void takeRestartAfterUpdate();
  // Called with true when a retry of the player page starts waiting for the
  // connection, with false when a page shows again.
  void setOfflineHandler(std::function<void(bool offline)> handler) { offlineChanged_ = std::move(handler); }
  void retryTimerElapsed() noexcept;

  void navigationStarting(std::uint64_t id, bool redirected, const std::string& uri) override;
  void contentLoading(std::uint64_t id, bool errorPage) override;
  void navigationCompleted(std::uint64_t id, bool success,
                           webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) override;
  void processFailed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) override;

 private:
  void navigateToPlayerPage() noexcept;
  void ownLoadLanded(const OwnLanding& landing);
  // Puts the gated start-up script in place for the current origins,
  // taking out the registrations made for earlier ones.
  void registerPlayerPageScript();
  void playerPageScriptAdded(HRESULT result, const std::string& id);
  // Hands the budget's history to the processes this one starts.
  void passOnRecoveries();

  const UniqueWindow& window_;
  BrowserControl& browser_;
  WindowWorkQueue& tasks_;
  WorkQueue::Task browserGone_;
  std::function<void(bool)> offlineChanged_;
  std::string playerPage_;
  std::optional<PlayerOrigins> playerOrigins_;  // set by the first loadPage
  PlayerPageLoads loads_;
  RecoveryBudget recoveries_;
  std::string playerPageScript_;
  std::vector<std::string> scriptIds_;  // gated registrations in place
  bool registering_ = false;            // one waits for its completion
  bool originsChangedMeanwhile_ = false;
  // The document of a new landing never runs the script registered after it
  // started: the page is loaded once more when the new one is in place.
  bool extraLoadWanted_ = false;
  bool extraLoadUnderWay_ = false;  // the next landing is the extra load's
};

}  // namespace player
