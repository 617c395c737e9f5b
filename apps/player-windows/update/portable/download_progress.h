#pragma once
// How far a download is, and which of its many small steps are worth telling
// the window: the taskbar button's bar is a few dozen pixels wide, and a
// download reads thousands of pieces.
#include <cstdint>
#include <optional>

namespace player {

struct DownloadProgress {
  std::uint64_t received = 0;           // bytes of the body so far, as sent (compressed or not)
  std::optional<std::uint64_t> length;  // the body's announced length, when the server gave one
};

// Passes on the first report, then one each time the share received moves
// on by a step (a 200th), or the length becomes known. Without a length only
// the first: there is nothing more to show than "under way".
class ProgressSteps {
 public:
  static constexpr std::uint64_t kSteps = 200;
  bool worthTelling(const DownloadProgress& progress);

 private:
  std::optional<std::uint64_t> told_;  // the step last told; none before the first
  bool toldLength_ = false;
};

}  // namespace player
