/*
 * Maps browser process failures to a recovery and limits how many are granted by keeping the times
 * of those taken. Each request for a slot first drops the times that have left the window, then
 * compares the number left with kMostRecoveries. The times can be written out as comma-separated
 * text and read back, so a new budget can continue the count.
 */
#include "window/portable/recovery_budget.h"

#include <algorithm>
#include <charconv>

#include "window/portable/webview2_enums.h"

namespace player {

Recovery recoveryFor(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  using namespace webview2;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return Recovery::restartProgram;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return Recovery::reloadPage;
    default: return Recovery::none;
  }
}

RecoveryBudget RecoveryBudget::fromHistory(std::string_view history, Clock now) {
  RecoveryBudget budget;
  while (!history.empty()) {
    const std::size_t comma = history.find(',');
    const std::string_view entry = history.substr(0, comma);
    long long value = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
    // An entry counts only if all of it is a number from 0 to now: at now = 5000, "4000" is kept,
    // while "12x", "-3", "9000" and an empty entry are skipped.
    if (ec == std::errc() && end == entry.data() + entry.size() && value >= 0 && Clock(value) <= now)
      budget.taken_.push_back(Clock(value));
    if (comma == std::string_view::npos) break;
    history.remove_prefix(comma + 1);
  }
  std::sort(budget.taken_.begin(), budget.taken_.end());
  budget.forgetBefore(now);
  return budget;
}

Recovery RecoveryBudget::take(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock now) {
  const Recovery recovery = recoveryFor(kind);
  // The kind is checked first, so a failure that needs no recovery uses no slot.
  if (recovery == Recovery::none || !takeSlot(now)) return Recovery::none;
  return recovery;
}

bool RecoveryBudget::takeRestart(Clock now) { return takeSlot(now); }

bool RecoveryBudget::hasRoom(Clock now) {
  forgetBefore(now);
  return static_cast<int>(taken_.size()) < kMostRecoveries;
}

void RecoveryBudget::takeRestartAfterUpdate(Clock now) {
  forgetBefore(now);
  // Recorded without asking for room, so the count can pass the limit; further slots are then
  // refused until enough times expire.
  taken_.push_back(now);
}

bool RecoveryBudget::takeSlot(Clock now) {
  if (!hasRoom(now)) return false;
  taken_.push_back(now);
  return true;
}

void RecoveryBudget::giveBack(Clock takenAt) {
  const auto taken = std::find(taken_.begin(), taken_.end(), takenAt);
  if (taken != taken_.end()) taken_.erase(taken);
}

std::string RecoveryBudget::history() const {
  std::string text;
  for (Clock time : taken_) {
    if (!text.empty()) text += ',';
    text += std::to_string(time.count());
  }
  return text;
}

void RecoveryBudget::forgetBefore(Clock now) {
  // A time exactly kWindow old is already dropped.
  std::erase_if(taken_, [now](Clock time) { return now - time >= kWindow; });
}

}  // namespace player
