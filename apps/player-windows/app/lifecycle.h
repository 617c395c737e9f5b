#pragma once
// The single-copy guard, the old build's clean-up, the wake lock and the
// restart.
#include "base/handles.h"
#include "base/portable/error.h"
#include "window/portable/recovery_budget.h"

namespace player {

// Tries to take the guard (a named mutex in the logon session). Without
// `wait`, one attempt; with it, up to 30 attempts 500 ms apart (about 15 s),
// for a hand-over from a process that is still ending. The guard is held as
// long as the returned handle (empty when refused); keep it to the end.
[[nodiscard]] UniqueHandle singleInstance(bool wait);

// Deletes the old-build file an update left beside the running executable,
// and a new-build file a stopped download left; every failure is passed over.
void deleteOldBuild();

// Keeps the system from sleeping while the program runs (never withdrawn).
void keepAwake();

// Starts the program again, handing it the recovery budget, and ends this
// process with exit code 0; returns only when the new process could not be
// started. A `minimised` restart opens minimised, without the focus.
MaybeError restartProgram(const RecoveryBudget& recoveries, bool minimised = false);

}  // namespace player
