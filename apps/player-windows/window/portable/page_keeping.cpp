#include "window/portable/page_keeping.h"

#include "bridge/portable/page_scripts.h"

namespace player {

void PageKeeping::loadPage(const std::string& address) {
  playerPage_ = address;
  if (!playerOrigins_) {
    playerOrigins_.emplace(address);
    // Before the first navigation, so that the first document runs it.
    registerPlayerPageScript();
  }
  navigateToPlayerPage();
}

bool PageKeeping::isPlayerPage(std::string_view documentUrl) const {
  return playerOrigins_ && playerOrigins_->answers(documentUrl);
}

void PageKeeping::runScript(const std::string& script) {
  // A reply can hold local paths (an error text); it must not land in a
  // document of another site that replaced the player page meanwhile.
  if (!isPlayerPage(browser_.documentAddress())) return;
  browser_.runScript(script);
}

void PageKeeping::retryTimerElapsed() {
  if (!playerPage_.empty()) navigateToPlayerPage();
}

void PageKeeping::connectivityMayBeBack() {
  // Only a retry that waits: a load under way, or a page that shows, has
  // nothing to gain, and at most one load per event can follow.
  if (!retryWaiting_ || playerPage_.empty()) return;
  loads_.startPausesAgain();
  navigateToPlayerPage();
}

void PageKeeping::navigateToPlayerPage() {
  browser_.stopTimer();
  retryWaiting_ = false;
  loads_.ownLoadRequested(playerPage_, browser_.now());
  if (!browser_.navigate(playerPage_)) {
    loads_.ownLoadNotStarted();
    if (extraLoad_ == ExtraLoad::underWay) extraLoad_ = ExtraLoad::none;
  }
}

void PageKeeping::registerPlayerPageScript() {
  if (playerPageScript_.empty() || !playerOrigins_) return;
  if (registration_ != Registration::idle) {
    // Its id is not known yet: it is taken out once its answer comes.
    registration_ = Registration::pendingOutdated;
    return;
  }
  // The old ones first: a document of an origin no longer answered must not
  // get the record. One the runtime will not remove stays in place (it names
  // origins the program once answered) and is tried again next time.
  std::erase_if(scriptIds_, [this](const std::string& id) {
    if (browser_.removeStartupScript(id)) return true;
    browser_.report("o script de início anterior não pôde ser removido");
    return false;
  });
  registration_ = Registration::pending;
  browser_.addStartupScript(
      playerPageOnlyScript(playerPageScript_, playerOrigins_->originTexts()),
      [this](std::int32_t result, const std::string& id) { playerPageScriptAdded(result, id); });
}

void PageKeeping::playerPageScriptAdded(std::int32_t result, const std::string& id) {
  const bool outdated = registration_ == Registration::pendingOutdated;
  const bool added = result >= 0;
  registration_ = Registration::idle;
  if (!added) {
    // The page goes on without window.KAMBRULApp; loading it again would
    // not help, and trying again could loop.
    browser_.report("o script de início não foi registrado (" + resultCodeText(result) + ")");
  } else if (!id.empty()) {
    scriptIds_.push_back(id);  // without an id it could never be taken out
  }
  if (outdated) {
    registerPlayerPageScript();  // the extra load, if wanted, waits for that one
    return;
  }
  if (extraLoad_ != ExtraLoad::wanted) return;
  extraLoad_ = added ? ExtraLoad::underWay : ExtraLoad::none;
  if (added) navigateToPlayerPage();
}

void PageKeeping::navigationStarting(std::uint64_t id, bool redirected, const std::string& uri) {
  loads_.navigationStarting(id, redirected, uri, browser_.now());
}

void PageKeeping::contentLoading(std::uint64_t id, bool errorPage) {
  // Raised before the new document's scripts run, so the bridge answers the
  // landing from the document's first message on.
  std::optional<OwnLanding> landing = loads_.contentLoading(id, errorPage, browser_.documentAddress());
  if (landing && playerOrigins_) ownLoadLanded(*landing);
}

void PageKeeping::ownLoadLanded(const OwnLanding& landing) {
  const bool afterExtraLoad = extraLoad_ == ExtraLoad::underWay;
  if (afterExtraLoad) extraLoad_ = ExtraLoad::none;
  const bool answeredBefore = playerOrigins_->answers(landing.address);
  if (!playerOrigins_->ownLoadLanded(landing.address, landing.httpsOnly)) return;
  // Only a landing on a new origin needs the page again, and never after
  // the extra load itself: a server that moves the player at every load
  // must not make the program load it forever.
  if (!answeredBefore && playerOrigins_->answers(landing.address) && !afterExtraLoad) {
    extraLoad_ = ExtraLoad::wanted;
  }
  registerPlayerPageScript();
}

void PageKeeping::navigationCompleted(std::uint64_t id, bool success,
                                      webview2::COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const RetryDecision decision = loads_.navigationCompleted(id, success, status);
  if (decision.kind == RetryDecision::Kind::retryAfter) {
    // A timer, not a sleep: the window stays live and shows the browser's
    // error page meanwhile.
    browser_.startTimer(decision.pause);
    retryWaiting_ = true;
    setOffline(true);
  } else if (decision.kind == RetryDecision::Kind::cancel) {
    browser_.stopTimer();
    retryWaiting_ = false;
  }
  if (success) setOffline(false);
}

void PageKeeping::setOffline(bool offline) {
  if (offline == offline_) return;
  offline_ = offline;
  if (offlineChanged_) offlineChanged_(offline);
}

void PageKeeping::processFailed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const Recovery recovery = recoveries_.take(kind, browser_.now());
  if (recovery == Recovery::reloadPage && !playerPage_.empty()) {
    navigateToPlayerPage();
  } else if (recovery == Recovery::restartProgram && browserGone_) {
    browserGone_();
  }
}

}  // namespace player
