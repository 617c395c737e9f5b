#pragma once
// The self-update: download a new build beside the running executable,
// prove it, exchange it for the running one while keeping the previous
// build, restart.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"
#include "update/portable/download_progress.h"
#include "update/portable/update_limits.h"

namespace player {

class DownloadCancel;
class NewBuildFile;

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
// `progress` and `cancel` serve a download run on a thread of its own:
// `progress` is called on that thread, `cancel` is used from another one.
struct UpdateContext {
  std::function<Result<std::string>()> runningExePath;
  std::function<MaybeError()> restart;
  std::chrono::milliseconds timeLimit = kDownloadTimeLimit;
  std::function<void(UpdateStep)> atStep = [](UpdateStep) {};
  std::function<void(const DownloadProgress&)> progress;
  DownloadCancel* cancel = nullptr;  // outlives the download
};

// The real running executable's path and a given restart.
UpdateContext programUpdateContext(std::function<MaybeError()> restartIntoNewBuild);

// A new build downloaded and proved, held open so that the bytes checked are
// the bytes installed. Dropped without `install`, it is deleted.
class ProvedBuild {
 public:
  ProvedBuild(std::unique_ptr<NewBuildFile> file, std::string exe);
  ProvedBuild(ProvedBuild&&) noexcept;
  ProvedBuild& operator=(ProvedBuild&&) noexcept;
  ~ProvedBuild();

  // Exchanges it for the running build and calls `context.restart`, which
  // ends the process when it succeeds. Returns only on failure, with the
  // page's text. Once only.
  MaybeError install(const UpdateContext& context);

 private:
  std::unique_ptr<NewBuildFile> file_;
  std::string exe_;
};

// The download and its proof, on any thread: the new build in the
// new-build file beside the running executable, or the page's text of why
// not (the file then gone).
Result<ProvedBuild> downloadUpdate(const Url& address, const UpdateContext& context);

// After an exchange whose way back failed too, no build sits at `exe`: puts
// the previous build (the old-build file) back there, as the way back would
// have. Nothing when anything is at `exe` or no old-build file is there. For
// the window's close: once this process ends, nothing starts a program that
// is gone.
MaybeError putBackPreviousBuild(const std::string& exe);

// The whole update on the calling thread: checks and parses the address,
// downloads and proves, installs and restarts. Returns only on failure.
MaybeError updateWith(std::string_view address, const UpdateContext& context);

}  // namespace player
