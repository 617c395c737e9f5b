#pragma once
// When the program restarts into a newer browser engine. The runtime says
// when a newer engine is ready, but a running program keeps the old one, and
// its known holes, until its browser process ends. The restart should pass
// unnoticed: it waits for a quiet moment (no sound for a minute, or
// minimised and silent), never cuts an update short, and takes its slot of
// the recovery budget, which bounds how often it can happen. Pure logic over
// an injected clock: the window feeds it the events and carries out the step.
#include <chrono>
#include <optional>
#include <string>

#include "window/portable/recovery_budget.h"

namespace player {

class EngineRestart {
 public:
  using Clock = RecoveryBudget::Clock;
  // Silent this long, the page is quiet even in a window on show.
  static constexpr Clock kQuietSilence{60 * 1000};
  // How soon to look again while an update runs or the budget is spent:
  // neither says when it ends.
  static constexpr Clock kRetryPause{60 * 1000};

  // `now` starts the silence: a page plays nothing before it says so.
  explicit EngineRestart(Clock now);

  // Whether the runtime tells when the page plays; without that only a
  // minimised window counts as quiet.
  void audioKnown(bool known) { audioKnown_ = known; }
  void windowMinimised(bool minimised) { minimised_ = minimised; }
  void audioChanged(bool playing, Clock now);

  // A newer engine is ready; `running` is the version this process runs
  // (empty when the runtime would not say). False when it is passed over: a
  // restart is already wanted or under way. Also a program that a restart
  // for a new engine left on the old one restarts again: the budget, not a
  // memory of versions, keeps that from looping.
  bool newVersionReady(const std::string& running);

  struct Step {
    bool restart = false;               // restart now; the budget's slot is taken
    std::optional<Clock> checkAgainIn;  // else look again after this, or at the next event
  };
  // What to do at `now`. A restart is handed out once: unless it is put
  // off, this process never asks for another.
  Step next(Clock now, bool updateRunning, RecoveryBudget& budget);
  // The restart handed out was not made: an update began between the
  // decision and the moment to carry it out, and a restart then would cut
  // it short. Its slot is given back and the restart is wanted again, to be
  // decided anew once the update has ended (in a restart of its own, or a
  // refusal).
  void putOff(RecoveryBudget& budget);

  // The running version, to hand to the restarted program.
  const std::string& runningVersion() const { return running_; }

 private:
  bool quiet(Clock now) const;

  std::string running_;
  bool wanted_ = false;
  bool handedOut_ = false;
  Clock slotTakenAt_{};  // the handed-out restart's slot
  bool audioKnown_ = false;
  bool minimised_ = false;
  bool playing_ = false;
  Clock silentSince_;
};

}  // namespace player
