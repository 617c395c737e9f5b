#pragma once
// The last step of the start-up sequence: the player window, from the browser
// arguments to the end of its message loop (or the WebView2-missing question).
#include "base/portable/launch_flags.h"

namespace player {

void runPlayerWindow(const LaunchFlags& flags);

}  // namespace player
