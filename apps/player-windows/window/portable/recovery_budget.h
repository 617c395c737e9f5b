#pragma once
// What the program does when a browser process fails, and how often it may:
// a player left running for days must come back by itself, but a page that
// crashes its renderer at once must not make the program reload (or restart)
// in a loop. Pure logic over an injected clock.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/portable/webview2_enums.h"

namespace player {

enum class Recovery {
  none,            // the runtime recovers by itself, or the failure is not the page's
  reloadPage,      // the page's renderer ended or hangs: load the player page again
  restartProgram,  // the browser process is gone with the whole control: start afresh
};

// The browser process, the page's renderer ending or hanging; the other
// kinds (frame renderer, utility, sandbox helper, GPU, plug-ins, unknown) the
// runtime recovers by itself.
Recovery recoveryFor(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind);

// At most three recoveries in any ten minutes; a failure past that is left
// alone, and recovering starts again once the oldest of the three is ten
// minutes old: a player left running for weeks must not give up for good
// over a bad quarter of an hour. Restarts the page asks for, and the restart into an
// updated build, count among them: a page that asks for a restart as it
// loads must not start processes without end either. The times of recent
// recoveries travel to a restarted program as text, so a browser that dies
// at every start cannot make a restart loop either. One budget per process,
// shared by the page keeping (reloads, the browser's restart) and the page
// interface (the page's restart, the update's).
class RecoveryBudget {
 public:
  using Clock = std::chrono::milliseconds;  // a monotonic clock shared by the program's processes
  static constexpr int kMostRecoveries = 3;
  static constexpr Clock kWindow{10 * 60 * 1000};

  RecoveryBudget() = default;
  // The budget a restarted program inherits: `history` as written by
  // history(); entries that are unreadable, older than the window or later
  // than `now` are dropped.
  static RecoveryBudget fromHistory(std::string_view history, Clock now);

  // What to do for a failure of that kind at `now`, taking one recovery from
  // the budget when something is to be done.
  Recovery take(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock now);
  // A restart the page asks for: true, taking a slot, when the budget has
  // room at `now`; a refusal only refuses that restart.
  bool takeRestart(Clock now);
  // True when an update asked for at `now` may restart into the new build.
  // Asked before the download, so that nothing is fetched in vain.
  bool hasRoom(Clock now);
  // The restart into a new build, once it is in place: it takes its slot
  // even past the limit, as the old build is gone.
  void takeRestartAfterUpdate(Clock now);
  // A slot taken at `takenAt` whose restart was put off, not made: free again.
  void giveBack(Clock takenAt);
  // The times of the recoveries taken within the window, e.g. "120500,130000".
  std::string history() const;

 private:
  void forgetBefore(Clock now);
  // Takes a slot at `now` when there is room.
  bool takeSlot(Clock now);

  std::vector<Clock> taken_;
};

}  // namespace player
