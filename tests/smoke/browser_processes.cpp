/*
 * Picks out the browser's processes by executable name and command line, and ends one on request.
 * browserProcesses() asks the watch for the running ids, reads each command line through ntdll and
 * keeps those of the wanted kind.
 */
#include "browser_processes.h"

#include <winternl.h>

#include "base/handles.h"
#include "base/system_error.h"
#include "base/wide_text.h"

namespace smoke {
namespace {

// NtQueryInformationProcess's class for the command line (Windows 8.1 on):
// a UNICODE_STRING followed by its text, in one buffer.
constexpr int kProcessCommandLineInformation = 60;
using QueryInformationProcess = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

}  // namespace

std::string commandLineOf(DWORD id) {
  const player::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  const auto query = reinterpret_cast<QueryInformationProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (!process || !query) return {};
  ULONG size = 0;
  // Called without a buffer just to learn the size, so its failing status is ignored.
  query(process.get(), kProcessCommandLineInformation, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (query(process.get(), kProcessCommandLineInformation, buffer.data(), size, &size) < 0) return {};
  const auto* line = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  // Length counts bytes, so 20 bytes are 10 characters. Buffer points into the vector, so the text
  // is copied out before returning.
  return player::toUtf8(std::wstring(line->Buffer, line->Length / sizeof(wchar_t)));
}

std::vector<DWORD> allBrowserProcesses(ProcessWatch& watch) { return watch.runningNamed(kBrowserExecutable); }

std::vector<DWORD> browserProcesses(ProcessWatch& watch, BrowserProcessKind kind) {
  std::vector<DWORD> found;
  for (const DWORD id : watch.runningNamed(kBrowserExecutable)) {
    const std::string line = commandLineOf(id);
    // An unreadable command line is left out rather than classified, since a missing "--type="
    // would otherwise mark the browser process itself.
    if (!line.empty() && browserProcessKind(line) == kind) found.push_back(id);
  }
  return found;
}

player::MaybeError endProcess(DWORD id, UINT exitCode) {
  // SYNCHRONIZE is needed for the wait below: TerminateProcess returns before the process has
  // fully gone.
  const player::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process || !TerminateProcess(process.get(), exitCode)) {
    return player::Error{"cannot end process " + std::to_string(id) + ": " + player::lastSystemError().text};
  }
  WaitForSingleObject(process.get(), 10000);
  return std::nullopt;
}

}  // namespace smoke
