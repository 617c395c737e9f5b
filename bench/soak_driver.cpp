// Driver for bench/soak.py: one long-lived process under the player's Wine
// prefix that does to the player window (class "RadioKAMBRUL.PlayerWindow")
// what the desktop would, command by command, and samples the player's
// process. Reads one command a line on stdin, answers one line on stdout:
//   taskbar-created   the registered "TaskbarButtonCreated" (so the mute button exists)
//   mute-click        the preview's mute button clicked
//   minimise-restore  ShowWindow minimise, then restore, each handled before the next
//   theme <0|1>       AppsUseLightTheme set, then WM_SETTINGCHANGE "ImmersiveColorSet"
//   sample            "<handles> <gdi objects> <user objects> <private bytes>" of the player's
//                     process; -1 where the system does not answer
// Every other answer is "ok" or "fail". The window is looked up for each
// command, so a restarted player is found again.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr DWORD kTimeoutMs = 10000;

bool sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kTimeoutMs, &result) != 0;
}

bool setTheme(HWND window, DWORD light) {
  const LSTATUS set =
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                      L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
  return set == ERROR_SUCCESS &&
         sendTo(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
}

// SYSTEM_HANDLE_INFORMATION_EX and its entries (winternl.h lacks them).
struct HandleEntry {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTraceIndex;
  USHORT objectType;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
constexpr int kSystemExtendedHandleInformation = 64;
using QuerySystemInformation = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);

// The process's handles counted in the system's handle table; -1 when the
// system does not answer.
long long handlesInSystemTable(DWORD processId) {
  const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::string buffer(1 << 20, '\0');
  ULONG needed = 0;
  LONG status;
  while ((status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         &needed)) == static_cast<LONG>(0xC0000004))  // STATUS_INFO_LENGTH_MISMATCH
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed));
  if (status < 0) return -1;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  long long count = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) count += table->entries[i].processId == processId;
  return count;
}

std::string sample(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!process) return "fail";
  DWORD handles = 0;
  long long handleCount = GetProcessHandleCount(process, &handles) ? handles : -1;
  // Wine answers 0 for another process; the system's table of every
  // process's handles has them.
  if (handleCount <= 0) handleCount = handlesInSystemTable(id);
  SetLastError(0);
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD gdiError = GetLastError();
  SetLastError(0);
  const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
  const DWORD userError = GetLastError();
  PROCESS_MEMORY_COUNTERS_EX memory{};
  const long long privateBytes =
      GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)
          ? static_cast<long long>(memory.PrivateUsage)
          : -1;
  CloseHandle(process);
  // 0 with an error set is "no answer" (Wine's stub says not implemented).
  const long long gdiCount = gdi == 0 && gdiError != 0 ? -1 : static_cast<long long>(gdi);
  const long long userCount = user == 0 && userError != 0 ? -1 : static_cast<long long>(user);
  return std::to_string(handleCount) + " " + std::to_string(gdiCount) + " " + std::to_string(userCount) +
         " " + std::to_string(privateBytes);
}

std::string run(const std::string& command) {
  HWND window = FindWindowW(L"RadioKAMBRUL.PlayerWindow", nullptr);
  if (!window) return "fail";
  if (command == "taskbar-created")
    return sendTo(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0) ? "ok" : "fail";
  if (command == "mute-click") return sendTo(window, WM_COMMAND, MAKEWPARAM(1, 0x1800), 0) ? "ok" : "fail";
  if (command == "minimise-restore") {
    ShowWindow(window, SW_MINIMIZE);
    const bool minimised = sendTo(window, WM_NULL, 0, 0);
    ShowWindow(window, SW_RESTORE);
    return minimised && sendTo(window, WM_NULL, 0, 0) ? "ok" : "fail";
  }
  if (command == "theme 0" || command == "theme 1")
    return setTheme(window, command == "theme 1") ? "ok" : "fail";
  if (command == "sample") return sample(window);
  return "fail";
}

}  // namespace

int main() {
  std::string command;
  while (std::getline(std::cin, command)) {
    if (!command.empty() && command.back() == '\r') command.pop_back();
    std::cout << run(command) << std::endl;
  }
  return 0;
}
