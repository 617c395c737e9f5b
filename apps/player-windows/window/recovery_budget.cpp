/*
 * Carries the recovery times over a restart as text in this process's own environment, read back
 * by the next process against the same clock.
 */
#include "window/recovery_budget.h"

#include <windows.h>

#include "base/environment.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {
namespace {

// Recent recovery times, e.g. "120500,130000" (tick counts).
constexpr char kRecoveryHistoryVariable[] = "KAMBRUL_RECOVERIES";

}  // namespace

RecoveryBudget::Clock recoveryClock() { return RecoveryBudget::Clock(system::tickCount64()); }

RecoveryBudget inheritedRecoveryBudget() {
  return RecoveryBudget::fromHistory(environmentVariable(kRecoveryHistoryVariable), recoveryClock());
}

void passOnRecoveryBudget(const RecoveryBudget& budget) {
  // A new process gets its environment when created, so one already started misses this.
  SetEnvironmentVariableW(toWide(kRecoveryHistoryVariable).c_str(), toWide(budget.history()).c_str());
}

}  // namespace player
