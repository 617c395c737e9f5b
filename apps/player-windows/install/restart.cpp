#include "install/restart.h"

#include "base/identity.h"
#include "base/portable/launch_flags.h"
#include "base/process_end.h"
#include "install/launcher.h"

namespace player {

MaybeError restart() {
  Result<std::string> exe = runningExePath();
  if (!exe) return exe.error();
  if (MaybeError failed = startProgram(exe.value(), {kFlagRestart})) return failed;
  endProcess(ExitCode::ordinary);
}

}  // namespace player
