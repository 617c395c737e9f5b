#include "install.h"

namespace player {

// Not installing yet: the start goes on from wherever it was started.
bool selfInstall() { return false; }

}  // namespace player
