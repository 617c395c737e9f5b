#pragma once
// The self-update: download a new build beside the running executable,
// exchange it for the running one while keeping the previous build, restart.
#include <functional>
#include <string>
#include <string_view>

#include "base/portable/error.h"

namespace player {

// Checks the address, downloads, exchanges and restarts. Returns only on
// failure, with the error text the page is given; on success the process
// ends inside the restart.
MaybeError update(std::string_view address);

// What `update` takes from the rest of the program; the real ones are the
// running executable's path and `restart`. Tests put a copy in their place.
struct UpdateContext {
  std::function<Result<std::string>()> runningExePath;
  std::function<MaybeError()> restart;
};
MaybeError updateWith(std::string_view address, const UpdateContext& context);

}  // namespace player
