#pragma once
// Self-install: started from anywhere but the installed executable, the
// program copies itself there, makes its shortcuts and hands over.

namespace player {

// Yes when the installed copy has been started and this process must end.
bool selfInstall();

}  // namespace player
