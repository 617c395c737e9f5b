#pragma once
// Starting another program: the one launcher behind restart, the installed
// copy, PowerShell and rundll32.
//
// A bare name is searched along PATH with PATHEXT, never in the current
// folder; a full path is used unchanged. The command line is the name as
// written and the arguments, quoted so that CommandLineToArgvW gives them
// back. The child inherits the environment (less the variables the options
// name) and the current folder, gets the null device as its three standard
// handles and inherits no other handle.
#include <string>
#include <string_view>
#include <vector>

#include "base/portable/error.h"

namespace player {

struct StartOptions {
  bool hidden = false;    // STARTF_USESHOWWINDOW with SW_HIDE
  bool noWindow = false;  // CREATE_NO_WINDOW: no console window
  bool wait = false;      // wait for the child to end; it ends with this process at the latest
  // With `wait`: a child still running after this many milliseconds is
  // ended, and the start reports ERROR_TIMEOUT.
  unsigned long waitLimitMs = 0xFFFFFFFF;     // no limit
  std::vector<std::string> unsetVariables{};  // left out of the child's environment
};

MaybeError startProgram(std::string_view program, const std::vector<std::string>& arguments,
                        const StartOptions& options = {});

// The file a bare program name resolves to, by the rules above.
Result<std::string> resolveProgram(std::string_view program);

}  // namespace player
