#pragma once
// Start at log-on: the running executable registered under the current
// user's Run key with "--auto".

namespace player {

void autoStart();

}  // namespace player
