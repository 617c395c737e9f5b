// The player window's side of keeping the player page: its own loads, their
// retries while offline, where its server redirects them, recovery from
// browser process failures, and scripts run only into the player page. The
// decisions are the portable PlayerPageLoads, PlayerOrigins and
// RecoveryBudget; this file wires them to the browser's events and a timer.
#include "window/player_window.h"

#include <utility>

#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "window/webview2/runtime_text.h"

namespace player {
namespace {

using namespace webview2;

// Recent recovery times, handed to a restarted program through its
// environment so that a browser dying at every start cannot loop restarts.
constexpr wchar_t kRecoveryHistoryVariable[] = L"KAMBRUL_RECOVERIES";

RecoveryBudget::Clock now() { return RecoveryBudget::Clock(system::tickCount64()); }

}  // namespace

RecoveryBudget PlayerWindow::inheritedRecoveries() {
  wchar_t history[512];
  DWORD length = GetEnvironmentVariableW(kRecoveryHistoryVariable, history, 512);
  if (length == 0 || length >= 512) return RecoveryBudget();
  return RecoveryBudget::fromHistory(toUtf8(history), now());
}

void PlayerWindow::runScript(const std::string& script) {
  // A reply can hold local paths (an error text); it must not land in a
  // document of another site that replaced the player page meanwhile.
  if (!isPlayerPage(documentAddress())) return;
  webView_->ExecuteScript(webView_.get(), toWide(script).c_str(), nullptr);
}

void PlayerWindow::loadPage(const std::string& address) {
  playerPage_ = address;
  if (!playerOrigins_) playerOrigins_.emplace(address);
  navigateToPlayerPage();
}

bool PlayerWindow::isPlayerPage(std::string_view documentUrl) const {
  return playerOrigins_ && playerOrigins_->answers(documentUrl);
}

void PlayerWindow::setBrowserGoneHandler(Task handler) { browserGone_ = std::move(handler); }

void PlayerWindow::retryTimerElapsed() {
  if (!playerPage_.empty()) navigateToPlayerPage();  // also stops the timer
}

void PlayerWindow::navigateToPlayerPage() {
  KillTimer(window_.get(), kRetryTimer);
  loads_.ownLoadRequested();
  if (FAILED(webView_->Navigate(webView_.get(), toWide(playerPage_).c_str()))) loads_.ownLoadNotStarted();
}

std::string PlayerWindow::documentAddress() const {
  RuntimeText source;
  if (!webView_ || FAILED(webView_->get_Source(webView_.get(), source.put()))) return {};
  return source.utf8();
}

void PlayerWindow::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  BOOL redirected = FALSE;
  RuntimeText uri;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsRedirected(args, &redirected))) {
    return;
  }
  args->lpVtbl->get_Uri(args, uri.put());
  loads_.navigationStarting(id, redirected != FALSE, uri.utf8());
}

void PlayerWindow::contentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
  UINT64 id = 0;
  BOOL errorPage = FALSE;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsErrorPage(args, &errorPage)))
    return;
  // Raised before the new document's scripts run, so the bridge answers the
  // landing from the document's first message on.
  std::optional<OwnLanding> landing = loads_.contentLoading(id, errorPage != FALSE, documentAddress());
  if (landing && playerOrigins_) playerOrigins_->ownLoadLanded(landing->address, landing->httpsOnly);
}

void PlayerWindow::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->lpVtbl->get_NavigationId(args, &id)) ||
      FAILED(args->lpVtbl->get_IsSuccess(args, &success)))
    return;
  if (!success) args->lpVtbl->get_WebErrorStatus(args, &status);
  const RetryDecision decision = loads_.navigationCompleted(id, success != FALSE, status);
  if (decision.kind == RetryDecision::Kind::retryAfter) {
    // A window timer, not a sleep: the window stays live and shows the
    // browser's error page meanwhile.
    SetTimer(window_.get(), kRetryTimer, static_cast<UINT>(decision.pause.count()), nullptr);
  } else if (decision.kind == RetryDecision::Kind::cancel) {
    KillTimer(window_.get(), kRetryTimer);
  }
}

void PlayerWindow::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->lpVtbl->get_ProcessFailedKind(args, &kind))) return;
  const Recovery recovery = recoveries_.take(kind, now());
  if (recovery == Recovery::none) return;
  SetEnvironmentVariableW(kRecoveryHistoryVariable, toWide(recoveries_.history()).c_str());
  if (recovery == Recovery::reloadPage && !playerPage_.empty()) {
    navigateToPlayerPage();
  } else if (recovery == Recovery::restartProgram && browserGone_) {
    // Later, from the queue: the runtime is still inside this event.
    queueTask(browserGone_);
  }
}

}  // namespace player
