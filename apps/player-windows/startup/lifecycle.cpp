/*
 * Holds the single-instance guard, a named mutex whose existence alone is the signal, and the
 * process-wide steps around a start: restarting, deleting the old build and staying awake.
 */
#include "startup/lifecycle.h"

#include <windows.h>

#include "startup/portable/launch_flags.h"
#include "base/portable/paths.h"
#include "startup/identity.h"
#include "install/launcher.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {
namespace {

// With the pause below, a waiting start gives up after 30 × 500 ms, about 15 seconds.
constexpr int kGuardAttempts = 30;
constexpr DWORD kGuardPauseMs = 500;

// One attempt: yes when this process now holds the guard.
bool takeGuard(const std::wstring& name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  // Read at once, before another call can overwrite it: CreateMutexW also succeeds on an existing
  // mutex, and only this code tells the difference.
  const DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) return true;  // kept open for good
  // An open handle would keep the mutex alive, and the next attempt would then find it taken.
  if (mutex != nullptr) CloseHandle(mutex);
  return false;
}

}  // namespace

bool singleInstance(bool wait) {
  const std::wstring name = toWide(guardName(editionName()));
  for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
    if (takeGuard(name)) return true;
    if (!wait) return false;
    Sleep(kGuardPauseMs);
  }
  return false;
}

MaybeError restart() {
  Result<std::string> exe = runningExePath();
  if (!exe) return exe.error();
  if (MaybeError failed = startProgram(exe.value(), {kFlagRestart})) return failed;
  // Ending the process closes its guard handle, which frees the name.
  ExitProcess(0);
}

void deleteOldBuild() {
  Result<std::string> exe = runningExePath();
  if (!exe) return;
  DeleteFileW(toWide(oldBuildFileFor(exe.value())).c_str());
}

void keepAwake() { system::setThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }

}  // namespace player
