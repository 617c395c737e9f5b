#include "window/portable/engine_restart.h"

#include <utility>

namespace player {

EngineRestart::EngineRestart(Clock now) : silentSince_(now) {}

void EngineRestart::audioChanged(bool playing, Clock now) {
  if (playing_ && !playing) silentSince_ = now;
  playing_ = playing;
}

bool EngineRestart::newVersionReady(const std::string& running) {
  if (wanted_ || handedOut_) return false;
  running_ = running;
  wanted_ = true;
  return true;
}

bool EngineRestart::quiet(Clock now) const {
  if (!audioKnown_) return minimised_;
  return !playing_ && (minimised_ || now - silentSince_ >= kQuietSilence);
}

EngineRestart::Step EngineRestart::next(Clock now, bool updateRunning, RecoveryBudget& budget) {
  if (!wanted_ || handedOut_) return {};
  if (!quiet(now)) {
    // Only a shown, silent window waits on the clock; the others wait for
    // the sound to stop or the window to be minimised.
    if (audioKnown_ && !playing_ && !minimised_) return {false, silentSince_ + kQuietSilence - now};
    return {};
  }
  // Asked last, so that a refusal takes no slot and never spends the budget.
  if (updateRunning || !budget.takeRestart(now)) return {false, kRetryPause};
  handedOut_ = true;
  wanted_ = false;
  slotTakenAt_ = now;
  return {true, std::nullopt};
}

void EngineRestart::putOff(RecoveryBudget& budget) {
  if (!handedOut_) return;
  budget.giveBack(slotTakenAt_);
  handedOut_ = false;
  wanted_ = true;
}

}  // namespace player
