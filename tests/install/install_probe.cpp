// Test helper for the self-install system tests.
//
//   install_probe hold-mutex <name> <ready file>  holds a named mutex
//   install_probe hold-file <path> <ready file>   holds a file open, sharing nothing
//   install_probe query-value <subkey> <name>     prints an HKCU value as
//                                                 "<type> <size> <hex bytes>"
//   install_probe make-shortcut desktop|programs <file name> <target>
//                                                 saves a shortcut there (as
//                                                 the install's PowerShell
//                                                 would) and prints its path
//
// Copied as powershell.exe, it stands in for PowerShell in one of two ways:
// - with PLAYER_TEST_HOLD_FILE, it starts a copy of itself that holds that
//   file, so that the installed executable cannot be started, and ends once
//   the file is held;
// - with PLAYER_TEST_STARTUP_LOG, it pauses 3 s (to show that it is waited
//   for), then writes how it was started to that file: the STARTUPINFO flags
//   and show state, and whether it has a console window.
// The holders run until they are killed.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void markReady(const wchar_t* readyFile) {
  HANDLE file =
      CreateFileW(readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

int holdMutex(const wchar_t* name, const wchar_t* readyFile) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  markReady(readyFile);
  Sleep(INFINITE);
  return 0;
}

int holdFile(const wchar_t* path, const wchar_t* readyFile) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  markReady(readyFile);
  Sleep(INFINITE);
  return 0;
}

int queryValue(const wchar_t* subkey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 2;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 3;
  std::string data(size, '\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return 3;
  RegCloseKey(key);
  std::printf("%lu %lu ", type, size);
  for (unsigned char c : data) std::printf("%02x", c);
  std::printf("\n");
  return 0;
}

int makeShortcut(const std::wstring& folderName, const wchar_t* fileName, const wchar_t* target) {
  const GUID& folderId = folderName == L"desktop" ? FOLDERID_Desktop : FOLDERID_Programs;
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(folderId, KF_FLAG_CREATE, nullptr, &folder))) return 2;
  const std::wstring path = std::wstring(folder) + L"\\" + fileName;
  CoTaskMemFree(folder);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
  if (SUCCEEDED(result)) result = link->SetPath(target);
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_PPV_ARGS(&file));
  if (SUCCEEDED(result)) result = file->Save(path.c_str(), TRUE);
  if (file) file->Release();
  if (link) link->Release();
  if (FAILED(result)) return 3;
  // UTF-8, whatever the console's code page: the display name is not ASCII.
  std::string utf8(path.size() * 3 + 1, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  std::printf("%s\n", utf8.c_str());
  return 0;
}

// Stands in for PowerShell: holds the file through a separate process, which
// outlives this one, and returns once it is held.
int standInHoldingFile(const std::wstring& target) {
  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);
  const std::wstring ready = target + L".held";
  DeleteFileW(ready.c_str());
  std::wstring commandLine =
      L"\"" + std::wstring(self) + L"\" hold-file \"" + target + L"\" \"" + ready + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 2;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 300 && GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  return 0;
}

int standInRecordingStartup(const wchar_t* logPath) {
  Sleep(3000);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  char line[256];
  std::snprintf(line, sizeof(line), "{\"flags\":%lu,\"showWindow\":%u,\"consoleWindow\":%s}\n",
                startup.dwFlags, startup.wShowWindow, GetConsoleWindow() ? "true" : "false");
  HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t target[32768];
  if (GetEnvironmentVariableW(L"PLAYER_TEST_HOLD_FILE", target, 32768) > 0 &&
      (argc < 2 || std::wstring(argv[1]) == L"-NoProfile"))
    return standInHoldingFile(target);
  wchar_t startupLog[32768];
  if (GetEnvironmentVariableW(L"PLAYER_TEST_STARTUP_LOG", startupLog, 32768) > 0 &&
      (argc < 2 || std::wstring(argv[1]) == L"-NoProfile"))
    return standInRecordingStartup(startupLog);
  if (argc == 4 && std::wstring(argv[1]) == L"hold-mutex") return holdMutex(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"hold-file") return holdFile(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"query-value") return queryValue(argv[2], argv[3]);
  if (argc == 5 && std::wstring(argv[1]) == L"make-shortcut") return makeShortcut(argv[2], argv[3], argv[4]);
  return 1;
}
