#include "window/engine_restart.h"

#include "base/debugger_report.h"
#include "base/environment.h"
#include "base/wide_text.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

// The engine version a restart into a new engine left, for the program it
// starts: one that finds the same version still running (the old browser
// process lived on) must not restart for it again.
constexpr char kLeftEngineVariable[] = "KAMBRUL_ENGINE_LEFT";

std::optional<std::string> leftEngineVersion() {
  if (!environmentVariableExists(kLeftEngineVariable)) return std::nullopt;
  return environmentVariable(kLeftEngineVariable);
}

}  // namespace

EngineRestartWatch::EngineRestartWatch(RecoveryBudget& recoveries)
    : recoveries_(recoveries), rule_(leftEngineVersion(), recoveryClock()) {}

void EngineRestartWatch::newVersionReady(const std::string& runningVersion) {
  if (!rule_.newVersionReady(runningVersion)) {
    reportToDebugger("aviso de versão nova do navegador ignorado: o reinício para ela já foi feito");
    return;
  }
  check();
}

void EngineRestartWatch::audioKnown(bool known) {
  rule_.audioKnown(known);
  check();
}

void EngineRestartWatch::audioChanged(bool playing) {
  rule_.audioChanged(playing, recoveryClock());
  check();
}

void EngineRestartWatch::windowMinimised(bool minimised) {
  minimised_ = minimised;
  rule_.windowMinimised(minimised);
  check();
}

void EngineRestartWatch::check() {
  if (!window_) return;  // nothing can be wanted before the window exists
  KillTimer(window_, kTimer);
  const EngineRestart::Step step =
      rule_.next(recoveryClock(), updateRunning_ && updateRunning_(), recoveries_);
  if (step.checkAgainIn) SetTimer(window_, kTimer, static_cast<UINT>(step.checkAgainIn->count()), nullptr);
  if (!step.restart || !restart_) return;
  SetEnvironmentVariableW(toWide(kLeftEngineVariable).c_str(), toWide(rule_.runningVersion()).c_str());
  restart_(minimised_);
}

}  // namespace player
