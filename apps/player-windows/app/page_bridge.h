#pragma once
// The page bridge: the host functions and the start-up script given to the
// player page, and the handler of the page's messages.
#include "window/player_window.h"

namespace player {

// Builds the device information record, binds "kbTitle", "kbRestart" and
// "kbUpdate", registers the start-up script and installs the message
// handler. Called once, after the browser control exists and before the
// page is loaded. What it installs lives as long as the window.
void setupPageBridge(PlayerWindow& window);

}  // namespace player
