#include "window/engine_restart.h"

#include "base/debugger_report.h"
#include "base/environment.h"
#include "base/wide_text.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

// The engine version a restart into a new engine left, for the program it
// starts: one that still finds that version running can tell a debugger.
constexpr char kLeftEngineVariable[] = "KAMBRUL_ENGINE_LEFT";

// Read once and taken out of the environment, so that no later child of
// this process (a restart for another cause, weeks later) inherits it.
std::optional<std::string> takeLeftEngineVersion() {
  if (!environmentVariableExists(kLeftEngineVariable)) return std::nullopt;
  std::string version = environmentVariable(kLeftEngineVariable);
  SetEnvironmentVariableW(toWide(kLeftEngineVariable).c_str(), nullptr);
  return version;
}

}  // namespace

EngineRestartWatch::EngineRestartWatch(RecoveryBudget& recoveries)
    : recoveries_(recoveries), leftVersion_(takeLeftEngineVersion()), rule_(recoveryClock()) {}

void EngineRestartWatch::newVersionReady(const std::string& runningVersion) {
  if (!rule_.newVersionReady(runningVersion)) {
    reportToDebugger("aviso de versão nova do navegador ignorado: o reinício para ela já está marcado");
    return;
  }
  if (leftVersion_ && *leftVersion_ == runningVersion)
    reportToDebugger("o reinício anterior não trouxe a versão nova do navegador; reinicia de novo");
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

void EngineRestartWatch::putOff() {
  rule_.putOff(recoveries_);
  // Set for the restart that was not made: an update's restart must not hand it on.
  SetEnvironmentVariableW(toWide(kLeftEngineVariable).c_str(), nullptr);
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
