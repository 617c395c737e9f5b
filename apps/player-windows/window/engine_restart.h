#pragma once
// The restart into a newer browser engine (portable/engine_restart.h)
// carried out on a timer of the player window. The window feeds it what it
// sees; the program says how to restart and whether an update runs.
// Window thread only.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "window/portable/engine_restart.h"
#include "window/portable/recovery_budget.h"

namespace player {

class EngineRestartWatch {
 public:
  // The window's timer of this id is the watch's; its WM_TIMER goes to
  // timerElapsed.
  static constexpr UINT_PTR kTimer = 2;
  // Starts the program again into the new engine, minimised or not as the
  // window is now; the budget's slot is already taken.
  using RestartHandler = std::function<void(bool minimised)>;

  // `recoveries` outlives the watch.
  explicit EngineRestartWatch(RecoveryBudget& recoveries);
  EngineRestartWatch(const EngineRestartWatch&) = delete;
  EngineRestartWatch& operator=(const EngineRestartWatch&) = delete;

  void setWindow(HWND window) { window_ = window; }
  void setRestartHandler(RestartHandler handler) { restart_ = std::move(handler); }
  void setUpdateRunningQuery(std::function<bool()> query) { updateRunning_ = std::move(query); }

  void newVersionReady(const std::string& runningVersion);
  void audioKnown(bool known);
  void audioChanged(bool playing);
  void windowMinimised(bool minimised);
  void timerElapsed() { check(); }
  // The restart handed to the handler could not be made now (an update
  // began meanwhile): looked at again later, as before the decision.
  void putOff();

 private:
  void check();

  RecoveryBudget& recoveries_;
  std::optional<std::string> leftVersion_;  // the engine the restart that started us left
  EngineRestart rule_;
  HWND window_ = nullptr;
  bool minimised_ = false;
  RestartHandler restart_;
  std::function<bool()> updateRunning_;
};

}  // namespace player
