/*
 * Runs page keeping's retry delay on a window timer and supplies its clock and debugger reports.
 */
#include "window/page_keeping.h"

#include "base/debugger_report.h"
#include "window/recovery_budget.h"

namespace player {

void PageKeepingBrowser::startTimer(std::chrono::milliseconds delay) {
  // Setting this id again replaces the pending timer, so two retries never wait together.
  SetTimer(window_.get(), kRetryTimer, static_cast<UINT>(delay.count()), nullptr);
}

void PageKeepingBrowser::stopTimer() { KillTimer(window_.get(), kRetryTimer); }

PageBrowser::Clock PageKeepingBrowser::now() const { return recoveryClock(); }

void PageKeepingBrowser::report(const std::string& what) { reportToDebugger(what); }

}  // namespace player
