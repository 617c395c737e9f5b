// Starts a program as a listener's ordinary start has it: with a limited
// (not elevated) token. Wine gives every process the elevated token of an
// administrator, with the limited one linked to it, as Windows does after
// "Run as administrator"; this takes the linked token and starts the program
// with it, so the program and everything it starts in turn run limited.
// Usage:
//   limited_start.exe <program> [arguments...]
// The program gets the rest of the command line unchanged and this process's
// environment; the tool waits and exits with the program's exit code, or 255
// (with a line on stderr) when the program could not be started limited.
// Under Wine only: on Windows the linked token of an elevated one is for
// identification alone and cannot start a process.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/pass_through.h"

namespace {

using player::testing::OwnedHandle;

int fail(const char* step) {
  std::fprintf(stderr, "limited_start: %s failed (error %lu)\n", step, GetLastError());
  return 255;
}

// A primary token of this process's limited self, in `limited`.
int limitedToken(OwnedHandle& limited) {
  OwnedHandle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own.handle)) return fail("OpenProcessToken");
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own.handle, TokenLinkedToken, &linked, sizeof(linked), &size))
    return fail("GetTokenInformation(TokenLinkedToken)");
  OwnedHandle linkedOwner;
  linkedOwner.handle = linked.LinkedToken;
  TOKEN_ELEVATION elevation{};
  if (!GetTokenInformation(linked.LinkedToken, TokenElevation, &elevation, sizeof(elevation), &size))
    return fail("GetTokenInformation(TokenElevation)");
  if (elevation.TokenIsElevated != 0) {
    std::fprintf(stderr, "limited_start: the linked token is the elevated one\n");
    return 255;
  }
  if (!DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                        &limited.handle))
    return fail("DuplicateTokenEx");
  return 0;
}

}  // namespace

int wmain() {
  OwnedHandle token;
  if (int failed = limitedToken(token)) return failed;
  std::wstring commandLine = player::testing::restOfCommandLine();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessAsUserW(token.handle, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &started))
    return fail("CreateProcessAsUserW");
  return player::testing::waitForExitCode(started);
}
