#pragma once
// What the test tools that start another program in their place share: the
// command line to pass on, and a wait for the started program's exit code.
#include <windows.h>

#include <string>

namespace player::testing {

struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE owned) : handle(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

// The command line after the tool's own name, unchanged, quoting kept.
inline std::wstring restOfCommandLine() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// Waits for a started program and gives its exit code (255 if unreadable);
// both of its handles are closed.
inline int waitForExitCode(const PROCESS_INFORMATION& started) {
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  WaitForSingleObject(process.handle, INFINITE);
  DWORD code = 255;
  if (!GetExitCodeProcess(process.handle, &code)) code = 255;
  return static_cast<int>(code);
}

}  // namespace player::testing
