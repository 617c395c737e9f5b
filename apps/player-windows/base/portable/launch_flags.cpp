/*
 * Compares each argument with the known flags and sets the matching field. Unknown arguments are
 * passed over, and repeats or contradictory combinations are not checked.
 */
#include "base/portable/launch_flags.h"

namespace player {

LaunchFlags parseLaunchFlags(const std::vector<std::string>& argv) {
  LaunchFlags flags;
  // Starts at 1 to skip the program's name; an empty list leaves every flag false.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == kFlagInstalled) flags.installed = true;
    if (arg == kFlagRestart) flags.restart = true;
    if (arg == kFlagAuto) flags.autoStart = true;
    if (arg == kFlagMinimised) flags.minimised = true;
    if (arg == kFlagUninstall) flags.uninstall = true;
    if (arg == kFlagQuiet) flags.quiet = true;
  }
  return flags;
}

}  // namespace player
