#pragma once
// Players of this edition that run now, seen from another process.
#include <string>

namespace player {

// Asks each player window whose process runs `exePath` to close, as the
// listener's click on its close button does; gives how many were asked.
// Windows of other programs, the other edition's player among them, are
// left alone.
int askPlayersToClose(const std::string& exePath);

}  // namespace player
