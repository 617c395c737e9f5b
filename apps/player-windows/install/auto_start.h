#pragma once
// Start at log-on: the running executable registered under the current
// user's Run key with "--auto".
#include <string_view>

#include "base/portable/error.h"

namespace player {

// Writes the log-on start value of this edition for the running executable,
// on every start that holds the single-copy guard. Failures are silent.
void autoStart();

// Sets the Run value `name` (created with the key if absent) to start
// `exePath` with "--auto", as REG_SZ with its terminating NUL.
MaybeError writeAutoStartValue(std::string_view name, std::string_view exePath);

bool hasAutoStartValue();

// Deletes this edition's Run value and the listener's on/off choice for it
// that Task Manager keeps under StartupApproved\Run; absent ones are fine.
MaybeError removeAutoStart();

}  // namespace player
