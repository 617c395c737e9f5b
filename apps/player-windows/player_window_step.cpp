#include "player_window_step.h"

namespace player {

// The window arrives with the browser-control work.
void runPlayerWindow(const LaunchFlags&) {}

}  // namespace player
