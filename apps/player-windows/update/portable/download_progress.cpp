#include "update/portable/download_progress.h"

#include <algorithm>

namespace player {
namespace {

// The step the received share falls in, 0 to kSteps, without overflow for
// any length a header can announce.
std::uint64_t stepOf(std::uint64_t received, std::uint64_t length) {
  constexpr std::uint64_t steps = ProgressSteps::kSteps;
  received = std::min(received, length);
  if (length < steps) return received * steps / length;
  return std::min(received / (length / steps), steps);
}

}  // namespace

bool ProgressSteps::worthTelling(const DownloadProgress& progress) {
  const bool hasLength = progress.length && *progress.length > 0;
  const std::uint64_t step = hasLength ? stepOf(progress.received, *progress.length) : 0;
  if (told_ && *told_ == step && toldLength_ == hasLength) return false;
  told_ = step;
  toldLength_ = hasLength;
  return true;
}

}  // namespace player
