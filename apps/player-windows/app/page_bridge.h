#pragma once
// The page bridge: the host functions and the scripts given to the player
// page, and the handler of the page's messages.
#include "update/update_worker.h"
#include "window/player_window.h"
#include "window/portable/recovery_budget.h"

namespace player {

// Builds the device information record, binds "kbTitle", "kbRestart" and
// "kbUpdate", hands page keeping the player page's scripts and installs the
// message handler. Restarts, the page's and the update's, take their slots
// from `recoveries`. An update downloads on `updates`, its progress on the
// taskbar button, and is installed back on the window thread. Called once,
// after the browser control exists and before the page is loaded. What it
// installs lives as long as the window; `recoveries` outlives it, and
// `updates` is stopped before the window goes.
void setupPageBridge(PlayerWindow& window, RecoveryBudget& recoveries, UpdateWorker& updates);

}  // namespace player
