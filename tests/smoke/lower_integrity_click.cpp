/*
 * Sends a click across integrity levels by running the same program twice. The parent lowers a
 * copy of its token, starts itself with it and passes the window handle as a decimal number on the
 * command line. The child checks its own level, sends the click and answers through its exit code
 * alone, so both sides must agree on the kClick values.
 */
#include "lower_integrity_click.h"

#include <cstdint>
#include <vector>

#include "account_checks.h"
#include "base/handles.h"
#include "base/system_error.h"
#include "window_checks.h"

namespace smoke {
namespace {

// The time-out message below says 30 s in words, so change both together.
constexpr DWORD kHelperLimitMs = 30000;

// Our own primary token, its integrity level lowered to medium (a token may
// always be lowered, never raised, without a privilege).
player::Result<player::UniqueHandle> mediumIntegrityToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own))
    return player::Error{"cannot open the driver's token: " + player::lastSystemError().text};
  const player::UniqueHandle token(own);
  HANDLE copy = nullptr;
  // CreateProcessAsUserW needs a primary token. Lowering a copy leaves the driver itself at its
  // own level.
  if (!DuplicateTokenEx(token.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &copy))
    return player::Error{"cannot copy the driver's token: " + player::lastSystemError().text};
  player::UniqueHandle lowered(copy);
  SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID medium = nullptr;
  if (!AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0, 0, &medium))
    return player::Error{"cannot make the medium integrity label: " + player::lastSystemError().text};
  TOKEN_MANDATORY_LABEL level{};
  level.Label.Attributes = SE_GROUP_INTEGRITY;
  level.Label.Sid = medium;
  const BOOL set =
      SetTokenInformation(lowered.get(), TokenIntegrityLevel, &level, sizeof level + GetLengthSid(medium));
  // Saved before FreeSid, which could overwrite the last error; the SID is freed whether or not
  // the call succeeded.
  const player::Error why = player::lastSystemError();
  FreeSid(medium);
  if (!set) return player::Error{"cannot lower the token to medium integrity: " + why.text};
  return lowered;
}

}  // namespace

player::Result<LowerClick> clickMuteFromMediumIntegrity(HWND window) {
  auto token = mediumIntegrityToken();
  if (!token) return token.error();
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // The quotes keep a path with spaces as one argument, and CreateProcessAsUserW may write to this
  // buffer, so it cannot be const. A window handle 0x1A2 is passed as 418.
  std::wstring line = L"\"" + self + L"\" --click-mute-at-medium " +
                      std::to_wstring(reinterpret_cast<std::uintptr_t>(window));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessAsUserW(token.value().get(), self.c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started))
    return player::Error{"cannot start the driver at medium integrity: " + player::lastSystemError().text};
  const player::UniqueHandle process(started.hProcess);
  CloseHandle(started.hThread);
  // A helper that hangs is ended, so it cannot send its click during a later step.
  if (WaitForSingleObject(process.get(), kHelperLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return player::Error{"the driver at medium integrity did not end within 30 s"};
  }
  // Starts as a failure, so an exit code that cannot be read ends in the default case.
  DWORD code = kClickFailed;
  GetExitCodeProcess(process.get(), &code);
  // A refused click or a helper that was not lower is still a finding, returned as a value; only
  // other codes become an Error.
  switch (code) {
    case kClickDelivered:
      return LowerClick{LowerClick::delivered,
                        "the click sent from medium integrity reached the elevated window"};
    case kClickRefused:
      return LowerClick{LowerClick::refused,
                        "the click sent from medium integrity was refused (access denied): the window's "
                        "message filter does not let the taskbar's clicks through"};
    case kClickNotLower:
      return LowerClick{
          LowerClick::notLower,
          "the copy of the driver started at medium integrity still ran at high integrity here, "
          "so no click could come from below"};
    default:
      return player::Error{"the driver at medium integrity could not send the click (exit code " +
                           std::to_string(code) + ")"};
  }
}

int clickMuteHere(HWND window) {
  const auto account = currentAccount();
  // A level that cannot be read counts as not lower: no click is sent, since its result would
  // prove nothing.
  if (!account || account.value().integrity >= SECURITY_MANDATORY_HIGH_RID) return kClickNotLower;
  // Cleared so that an older access-denied error is not taken for a refusal of this click.
  SetLastError(0);
  if (sendMuteClick(window)) return kClickDelivered;
  return GetLastError() == ERROR_ACCESS_DENIED ? kClickRefused : kClickFailed;
}

}  // namespace smoke
