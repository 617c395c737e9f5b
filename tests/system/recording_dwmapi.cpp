// A stand-in dwmapi.dll that records the window attributes a program sets:
// put in the prefix's System32 (and chosen with WINEDLLOVERRIDES=dwmapi=n),
// it appends "<attribute> <first DWORD of the value>" to the file named by
// DWMAPI_RECORD for each DwmSetWindowAttribute. Wine's own dwmapi accepts
// the call and keeps nothing, and its trace shows the value only as a
// pointer.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"DWMAPI_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return S_OK;
  DWORD first = 0;
  if (value != nullptr && size >= sizeof first) CopyMemory(&first, value, sizeof first);
  char line[64];
  const int written = std::snprintf(line, sizeof line, "%lu %lu\n", static_cast<unsigned long>(attribute),
                                    static_cast<unsigned long>(first));
  HANDLE record = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record == INVALID_HANDLE_VALUE) return S_OK;
  DWORD done = 0;
  WriteFile(record, line, static_cast<DWORD>(written), &done, nullptr);
  CloseHandle(record);
  return S_OK;
}
