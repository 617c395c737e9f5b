#pragma once
// The process's recovery budget (portable/recovery_budget.h) as the program
// keeps it: on the system's tick count, which every process of the session
// shares, and handed to the processes this one starts through their
// environment, so that a browser dying at every start cannot loop restarts.
#include "window/portable/recovery_budget.h"

namespace player {

// The budget the process that started this one left in the environment
// (none for a listener's own start).
RecoveryBudget inheritedRecoveryBudget();
// Puts the budget's history where the next process this one starts finds
// it: just before a restart.
void passOnRecoveryBudget(const RecoveryBudget& budget);
RecoveryBudget::Clock recoveryClock();

}  // namespace player
