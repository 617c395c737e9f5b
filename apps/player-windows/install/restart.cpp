/*
 * Looks up the running executable's path and starts it with the restart flag; a failed lookup is
 * returned before anything starts.
 */
#include "install/restart.h"

#include "base/identity.h"
#include "base/portable/launch_flags.h"
#include "install/launcher.h"

namespace player {

MaybeError startRestartedCopy(bool minimised) {
  Result<std::string> exe = runningExePath();
  if (!exe) return exe.error();
  if (minimised) return startProgram(exe.value(), {kFlagRestart, kFlagMinimised});
  return startProgram(exe.value(), {kFlagRestart});
}

}  // namespace player
