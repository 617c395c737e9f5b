#include "window/page_keeping.h"

#include <cstdint>
#include <utility>

#include "base/environment.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "bridge/portable/page_scripts.h"

namespace player {
namespace {

// Recent recovery times, handed to a restarted program through its
// environment so that a browser dying at every start cannot loop restarts.
constexpr char kRecoveryHistoryVariable[] = "KAMBRUL_RECOVERIES";

RecoveryBudget::Clock now() { return RecoveryBudget::Clock(system::tickCount64()); }

RecoveryBudget inheritedRecoveries() {
  return RecoveryBudget::fromHistory(environmentVariable(kRecoveryHistoryVariable), now());
}

// Nothing the listener can act on: written for a debugger or DebugView.
void reportScriptFailure(const std::string& what) {
  OutputDebugStringW(toWide("Rádio KAMBRUL: " + what + "\n").c_str());
}

// "0x80070005": written by hand, as the printf family would bring its whole
// formatter (floating point included) into the program for this one line.
std::string hresultText(HRESULT result) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto bits = static_cast<std::uint32_t>(result);
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(bits >> shift) & 0xF];
  return text;
}

}  // namespace

PageKeeping::PageKeeping(const UniqueWindow& window, BrowserControl& browser, WindowWorkQueue& tasks)
    : window_(window), browser_(browser), tasks_(tasks), recoveries_(inheritedRecoveries()) {}

void PageKeeping::loadPage(const std::string& address) {
  playerPage_ = address;
  if (!playerOrigins_) {
    playerOrigins_.emplace(address);
    // Before the first Navigate, as every other document-start script, so
    // that the first document already runs it.
    registerPlayerPageScript();
  }
  navigateToPlayerPage();
}

void PageKeeping::registerPlayerPageScript() {
  if (playerPageScript_.empty() || !playerOrigins_) return;
  if (registering_) {
    // Its id is not known yet: it is taken out once its completion comes.
    originsChangedMeanwhile_ = true;
    return;
  }
  // The old ones first: a document of an origin no longer answered must not
  // get the record. One the runtime will not remove stays in place (it names
  // origins the program once answered) and is tried again next time.
  std::erase_if(scriptIds_, [this](const std::string& id) {
    if (browser_.removeStartupScript(id)) return true;
    reportScriptFailure("o script de início anterior não pôde ser removido");
    return false;
  });
  registering_ = true;
  browser_.addStartupScript(
      playerPageOnlyScript(playerPageScript_, playerOrigins_->originTexts()),
      [this](HRESULT result, const std::string& id) { playerPageScriptAdded(result, id); });
}

void PageKeeping::playerPageScriptAdded(HRESULT result, const std::string& id) {
  registering_ = false;
  if (FAILED(result)) {
    // The page goes on without window.KAMBRULApp; loading it again would
    // not help, and trying again could loop.
    reportScriptFailure("o script de início não foi registrado (" + hresultText(result) + ")");
  } else if (!id.empty()) {
    scriptIds_.push_back(id);  // without an id it could never be taken out
  }
  if (std::exchange(originsChangedMeanwhile_, false)) {
    registerPlayerPageScript();  // the extra load, if wanted, waits for that one
    return;
  }
  if (std::exchange(extraLoadWanted_, false) && SUCCEEDED(result)) {
    extraLoadUnderWay_ = true;
    navigateToPlayerPage();
  }
}

bool PageKeeping::isPlayerPage(std::string_view documentUrl) const {
  return playerOrigins_ && playerOrigins_->answers(documentUrl);
}

void PageKeeping::runScript(const std::string& script) {
  // A reply can hold local paths (an error text); it must not land in a
  // document of another site that replaced the player page meanwhile.
  if (!isPlayerPage(browser_.documentAddress())) return;
  browser_.executeScript(script);
}

void PageKeeping::retryTimerElapsed() noexcept {
  if (!playerPage_.empty()) navigateToPlayerPage();  // also stops the timer
}

void PageKeeping::navigateToPlayerPage() noexcept {
  KillTimer(window_.get(), kRetryTimer);
  loads_.ownLoadRequested(playerPage_, now());
  if (!browser_.navigate(playerPage_)) {
    loads_.ownLoadNotStarted();
    extraLoadUnderWay_ = false;
  }
}

void PageKeeping::navigationStarting(std::uint64_t id, bool redirected, const std::string& uri) {
  loads_.navigationStarting(id, redirected, uri, now());
}

void PageKeeping::contentLoading(std::uint64_t id, bool errorPage) {
  // Raised before the new document's scripts run, so the bridge answers the
  // landing from the document's first message on.
  std::optional<OwnLanding> landing = loads_.contentLoading(id, errorPage, browser_.documentAddress());
  if (landing && playerOrigins_) ownLoadLanded(*landing);
}

void PageKeeping::ownLoadLanded(const OwnLanding& landing) {
  const bool afterExtraLoad = std::exchange(extraLoadUnderWay_, false);
  const bool answeredBefore = playerOrigins_->answers(landing.address);
  if (!playerOrigins_->ownLoadLanded(landing.address, landing.httpsOnly)) return;
  // Only a landing on a new origin needs the page again, and never after
  // the extra load itself: a server that moves the player at every load
  // must not make the program load it forever.
  if (!answeredBefore && playerOrigins_->answers(landing.address) && !afterExtraLoad) extraLoadWanted_ = true;
  registerPlayerPageScript();
}

void PageKeeping::navigationCompleted(std::uint64_t id, bool success,
                                      webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const RetryDecision decision = loads_.navigationCompleted(id, success, status);
  if (decision.kind == RetryDecision::Kind::retryAfter) {
    // A window timer, not a sleep: the window stays live and shows the
    // browser's error page meanwhile.
    SetTimer(window_.get(), kRetryTimer, static_cast<UINT>(decision.pause.count()), nullptr);
    if (offlineChanged_) offlineChanged_(true);
  } else if (decision.kind == RetryDecision::Kind::cancel) {
    KillTimer(window_.get(), kRetryTimer);
  }
  if (success && offlineChanged_) offlineChanged_(false);
}

bool PageKeeping::takeRestart() {
  if (!recoveries_.takeRestart(now())) return false;
  passOnRecoveries();
  return true;
}

bool PageKeeping::updateMayRestart() { return recoveries_.hasRoom(now()); }

void PageKeeping::takeRestartAfterUpdate() {
  recoveries_.takeRestartAfterUpdate(now());
  passOnRecoveries();
}

void PageKeeping::passOnRecoveries() {
  SetEnvironmentVariableW(toWide(kRecoveryHistoryVariable).c_str(), toWide(recoveries_.history()).c_str());
}

void PageKeeping::processFailed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const Recovery recovery = recoveries_.take(kind, now());
  if (recovery == Recovery::none) return;
  passOnRecoveries();
  if (recovery == Recovery::reloadPage && !playerPage_.empty()) {
    navigateToPlayerPage();
  } else if (recovery == Recovery::restartProgram && browserGone_) {
    // Later, from the queue: the runtime is still inside this event.
    tasks_.queue(browserGone_);
  }
}

}  // namespace player
