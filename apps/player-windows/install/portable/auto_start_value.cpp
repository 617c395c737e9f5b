/*
 * Builds the log-on command by quoting the path and appending a blank and kFlagAuto.
 */
#include "install/portable/auto_start_value.h"

#include "base/portable/launch_flags.h"

namespace player {

std::string autoStartCommand(std::string_view exePath) {
  std::string command = "\"";
  command += exePath;
  command += "\" ";
  command += kFlagAuto;
  return command;
}

}  // namespace player
