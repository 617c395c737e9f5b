// Installs window_refuser_hook.dll's CBT hook for every GUI thread of the
// Wine prefix, prints "ready" and keeps it until the test ends this process.
#include <windows.h>

#include <cstdio>

int wmain() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  while (length > 0 && path[length - 1] != L'\\') --length;
  lstrcpyW(path + length, L"window_refuser_hook.dll");
  HMODULE hook = LoadLibraryW(path);
  FARPROC found = hook ? GetProcAddress(hook, "refuseWindow") : nullptr;
  HOOKPROC procedure = nullptr;
  static_assert(sizeof procedure == sizeof found);
  CopyMemory(&procedure, &found, sizeof procedure);
  if (procedure == nullptr || SetWindowsHookExW(WH_CBT, procedure, hook, 0) == nullptr) {
    std::printf("failed %lu\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
