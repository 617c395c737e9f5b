/*
 * Each event stores its flag, then derives the level from both flags.
 */
#include "window/portable/audio_state.h"

namespace player {

std::optional<MemoryLevel> MemoryTarget::minimisedChanged(bool minimised) {
  minimised_ = minimised;
  return settle();
}

std::optional<MemoryLevel> MemoryTarget::audioChanged(bool playing) {
  playing_ = playing;
  return settle();
}

std::optional<MemoryLevel> MemoryTarget::settle() {
  const MemoryLevel wanted = minimised_ && !playing_ ? MemoryLevel::low : MemoryLevel::normal;
  // Minimised while playing returns nothing; once the audio stops, low is returned, and a repeated
  // stop returns nothing.
  if (wanted == level_) return std::nullopt;
  level_ = wanted;
  return wanted;
}

}  // namespace player
