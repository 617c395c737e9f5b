#pragma once
// Keeping the player page in the window: the program's own loads of it,
// their retries while offline, where its server redirects them, the
// player-page script given to the player page alone, recovery from browser
// process failures, and scripts run only into the player page. Pure rules
// over a small browser interface that the window carries out on the
// control and a window timer (window/page_keeping.h); the host tests drive
// them with a recording fake. Window thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/portable/error.h"
#include "bridge/portable/player_origins.h"
#include "window/portable/page_keeping_loads.h"
#include "window/portable/recovery_budget.h"
#include "window/portable/webview2_enums.h"

namespace player {

// What page keeping asks of the browser and the window.
class PageBrowser {
 public:
  using Clock = std::chrono::milliseconds;  // monotonic, the recovery budget's
  // Told once: the runtime's result code (an HRESULT: negative when it
  // refused the script) and the id that names the script in place (possibly
  // empty); possibly before addStartupScript returns.
  using ScriptAdded = std::function<void(std::int32_t result, const std::string& id)>;

  // False when the navigation was not started.
  virtual bool navigate(const std::string& address) = 0;
  // A document-start script for every later document and frame.
  virtual void addStartupScript(const std::string& script, ScriptAdded added) = 0;
  // False when the runtime would not remove it.
  virtual bool removeStartupScript(const std::string& id) = 0;
  // The current top-level document's address; empty when it cannot be had.
  virtual std::string documentAddress() const = 0;
  virtual void runScript(const std::string& script) = 0;
  // One timer: starting it replaces a pending one; when it runs out the
  // window calls PageKeeping::retryTimerElapsed.
  virtual void startTimer(std::chrono::milliseconds delay) = 0;
  virtual void stopTimer() = 0;
  virtual Clock now() const = 0;
  // Something only a debugger should hear of.
  virtual void report(const std::string& what) = 0;

 protected:
  ~PageBrowser() = default;
};

// The browser's events that keep the player page, read out of their
// arguments; an event whose arguments cannot be read is not passed on.
class NavigationEvents {
 public:
  // A top-level navigation starts, or follows a server redirect (same id).
  virtual void navigationStarting(std::uint64_t id, bool redirected, const std::string& uri) = 0;
  // Its document starts loading, before any of its scripts run.
  virtual void contentLoading(std::uint64_t id, bool errorPage) = 0;
  virtual void navigationCompleted(std::uint64_t id, bool success,
                                   webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;
  virtual void processFailed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) = 0;

 protected:
  ~NavigationEvents() = default;
};

class PageKeeping final : public NavigationEvents {
 public:
  // Both outlive this object.
  PageKeeping(PageBrowser& browser, RecoveryBudget& recoveries)
      : browser_(browser), recoveries_(recoveries) {}

  // The scripts for the player page's top-level document only: registered,
  // gated by its origins, at the first loadPage, and again whenever the
  // program's own load lands on a new origin. Before loadPage.
  void setPlayerPageScript(std::string script) { playerPageScript_ = std::move(script); }
  // Told true when a retry of the player page starts waiting for the
  // connection, false when a page shows again.
  void setOfflineHandler(std::function<void(bool offline)> handler) { offlineChanged_ = std::move(handler); }
  // Told when the browser process has ended with the whole control, within
  // the recovery budget; called from inside the browser's event.
  void setBrowserGoneHandler(std::function<void()> handler) { browserGone_ = std::move(handler); }

  // Loads the player page and keeps it: a load that fails for want of a
  // connection is tried again after a pause, a renderer that ends or hangs
  // gets the page loaded again, a browser process that ends is told to the
  // browser-gone handler, within the recovery budget.
  void loadPage(const std::string& address);
  // True when a document at that address belongs to the player page: its
  // origin, or the https origin where the page's server redirected our load.
  bool isPlayerPage(std::string_view documentUrl) const;
  // Runs the script in the current document, unless that document is not
  // the player page's (the page or the user went elsewhere meanwhile).
  void runScript(const std::string& script);
  void retryTimerElapsed();
  // The computer woke up or its network changed: a retry that waits for the
  // connection is made now, its pauses starting again from the first.
  // Anything else (a page showing, a load under way) is left alone.
  void connectivityMayBeBack();

  void navigationStarting(std::uint64_t id, bool redirected, const std::string& uri) override;
  void contentLoading(std::uint64_t id, bool errorPage) override;
  void navigationCompleted(std::uint64_t id, bool success,
                           webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) override;
  void processFailed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) override;

 private:
  // The registration of the gated player-page script: at most one waits for
  // the runtime's answer; origins that change meanwhile make it outdated.
  enum class Registration { idle, pending, pendingOutdated };
  // The document of a new landing never runs a script registered after it
  // started: the page is loaded once more when the new one is in place, and
  // never again after that extra load's own landing.
  enum class ExtraLoad { none, wanted, underWay };

  void navigateToPlayerPage();
  void ownLoadLanded(const OwnLanding& landing);
  // Puts the gated script in place for the current origins, taking out the
  // registrations made for earlier ones.
  void registerPlayerPageScript();
  void playerPageScriptAdded(std::int32_t result, const std::string& id);
  void setOffline(bool offline);

  PageBrowser& browser_;
  RecoveryBudget& recoveries_;
  std::function<void(bool)> offlineChanged_;
  std::function<void()> browserGone_;
  std::string playerPage_;
  std::optional<PlayerOrigins> playerOrigins_;  // set by the first loadPage
  PlayerPageLoads loads_;
  std::string playerPageScript_;
  std::vector<std::string> scriptIds_;  // gated registrations in place
  Registration registration_ = Registration::idle;
  ExtraLoad extraLoad_ = ExtraLoad::none;
  bool retryWaiting_ = false;
  bool offline_ = false;
};

}  // namespace player
