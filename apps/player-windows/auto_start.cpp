#include "auto_start.h"

namespace player {

// Not registering yet.
void autoStart() {}

}  // namespace player
