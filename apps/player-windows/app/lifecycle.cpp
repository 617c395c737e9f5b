#include "app/lifecycle.h"

#include <windows.h>

#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/process_end.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "install/restart.h"
#include "window/recovery_budget.h"

namespace player {
namespace {

constexpr int kGuardAttempts = 30;
constexpr DWORD kGuardPauseMs = 500;

// One attempt: the guard when this process now holds it.
UniqueHandle takeGuard(const std::wstring& name) {
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD error = GetLastError();
  if (mutex && error != ERROR_ALREADY_EXISTS) return mutex;
  return UniqueHandle();
}

}  // namespace

UniqueHandle singleInstance(bool wait) {
  const std::wstring name = toWide(guardName(editionName()));
  for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
    if (UniqueHandle guard = takeGuard(name)) return guard;
    if (!wait) break;
    Sleep(kGuardPauseMs);
  }
  return UniqueHandle();
}

// Deleting the previous build at once is sound: the update flushed the new
// build to the disk before the exchange and made both renames write-through,
// so by the time this build runs, it is whole on the disk under its name, and
// a power cut now cannot leave a program with holes and no previous build.
void deleteOldBuild() {
  Result<std::string> exe = runningExePath();
  if (!exe) return;
  DeleteFileW(toWide(oldBuildFileFor(exe.value())).c_str());
  // A download the process ended in the middle of (the window closed while
  // the network held it) leaves its part; no other copy is downloading now.
  DeleteFileW(toWide(newBuildFileFor(exe.value())).c_str());
}

void keepAwake() { system::setThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }

MaybeError restartProgram(const RecoveryBudget& recoveries, bool minimised) {
  passOnRecoveryBudget(recoveries);
  if (MaybeError failed = startRestartedCopy(minimised)) return failed;
  endProcess(ExitCode::ordinary);
}

}  // namespace player
