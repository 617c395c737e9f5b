#include "install/restart.h"

#include "base/identity.h"
#include "base/portable/launch_flags.h"
#include "install/launcher.h"

namespace player {

MaybeError startRestartedCopy() {
  Result<std::string> exe = runningExePath();
  if (!exe) return exe.error();
  return startProgram(exe.value(), {kFlagRestart});
}

}  // namespace player
