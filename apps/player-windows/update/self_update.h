#pragma once
// The self-update: download a new build beside the running executable,
// prove it, exchange it for the running one while keeping the previous
// build, restart.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/portable/error.h"
#include "update/portable/update_limits.h"

namespace player {

// Checks and parses the page's address (once: the rest of the update
// carries the parsed address), downloads, exchanges and calls
// `restartIntoNewBuild`, which ends the process when it succeeds. Returns
// only on failure, with the error text the page is given.
MaybeError update(std::string_view address, std::function<MaybeError()> restartIntoNewBuild);

// The moments of the exchange a test may act at.
enum class UpdateStep {
  downloaded,  // the body is in the new-build file, not yet proved
  checked,     // the new build is proved; nothing has been moved yet
  movedAside,  // the running build is now the old-build file
  goingBack,   // the new build could not be put in place; the old one goes back
};

// What `update` takes from the rest of the program; the real ones are the
// running executable's path and the program's restart. Tests put a copy in their place,
// lower the time limit, and act at the steps of the exchange.
struct UpdateContext {
  std::function<Result<std::string>()> runningExePath;
  std::function<MaybeError()> restart;
  std::chrono::milliseconds timeLimit = kDownloadTimeLimit;
  std::function<void(UpdateStep)> atStep = [](UpdateStep) {};
};
MaybeError updateWith(std::string_view address, const UpdateContext& context);

}  // namespace player
