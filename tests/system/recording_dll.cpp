// A DLL that records that it was loaded: copied beside a program under the
// names of system DLLs, it shows whether the program (or a DLL it loads)
// took it from the program's folder instead of System32. On load it writes
// "<its own path>.loaded" and then refuses to stay, so that a program which
// imports it fails visibly instead of calling into it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 16];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  lstrcatW(path, L".loaded");
  HANDLE record = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record != INVALID_HANDLE_VALUE) CloseHandle(record);
  return FALSE;
}
