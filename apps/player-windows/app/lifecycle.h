#pragma once
// The single-copy guard, the old build's clean-up and the wake lock.
#include "base/handles.h"
#include "base/portable/error.h"

namespace player {

// Tries to take the guard (a named mutex in the logon session). Without
// `wait`, one attempt; with it, up to 30 attempts 500 ms apart (about 15 s),
// for a hand-over from a process that is still ending. The guard is held as
// long as the returned handle (empty when refused); keep it to the end.
[[nodiscard]] UniqueHandle singleInstance(bool wait);

// Deletes the old-build file an update left beside the running executable;
// every failure is passed over.
void deleteOldBuild();

// Keeps the system from sleeping while the program runs (never withdrawn).
void keepAwake();

}  // namespace player
