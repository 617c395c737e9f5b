#pragma once
// How much memory the browser may keep for the player page. While the window
// is minimised and the page is silent nobody looks or listens, so the
// browser is asked to keep less (it may write some of it to disk; scripts
// keep running). Whenever the page plays or the window is back, the normal
// level returns at once: a radio must never stutter for the sake of memory.
// Pure logic: the window feeds it the events and makes the calls it asks for.
#include <optional>

namespace player {

// The values of COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL.
enum class MemoryLevel { normal = 0, low = 1 };

class MemoryTarget {
 public:
  // The window was minimised (true) or restored (false).
  std::optional<MemoryLevel> minimisedChanged(bool minimised);
  // The page started (true) or stopped (false) playing audio.
  std::optional<MemoryLevel> audioChanged(bool playing);

  // Each gives the level to set now, or nothing when the level stays as it
  // was (the browser starts at normal). Low only when minimised and silent.
  MemoryLevel level() const { return level_; }

 private:
  std::optional<MemoryLevel> settle();

  bool minimised_ = false;
  bool playing_ = false;
  MemoryLevel level_ = MemoryLevel::normal;
};

}  // namespace player
