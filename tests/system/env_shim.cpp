// Starts a program with environment variables that Wine would otherwise
// overwrite (Wine sets LOCALAPPDATA and the other profile variables itself
// for a process started from Linux). Usage:
//   env_shim.exe <program> [arguments...]
// Every variable PLAYER_SHIM_SET_<NAME>=<value> sets <NAME>; PLAYER_SHIM_UNSET
// lists names (separated by ';') to remove. The program gets the rest of the
// shim's command line unchanged; the shim waits and exits with its exit code.
#include <windows.h>

#include <string>
#include <vector>

#include "support/pass_through.h"

namespace {

const wchar_t kSetPrefix[] = L"PLAYER_SHIM_SET_";

void applyEnvironment() {
  std::vector<std::pair<std::wstring, std::wstring>> sets;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    if (text.rfind(kSetPrefix, 0) != 0) continue;
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) continue;
    const std::wstring name = text.substr(wcslen(kSetPrefix), equals - wcslen(kSetPrefix));
    sets.push_back({name, text.substr(equals + 1)});
    sets.push_back({text.substr(0, equals), L"\x01"});  // the marker itself goes
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : sets)
    SetEnvironmentVariableW(name.c_str(), value == L"\x01" ? nullptr : value.c_str());

  wchar_t unset[4096];
  if (GetEnvironmentVariableW(L"PLAYER_SHIM_UNSET", unset, 4096) > 0) {
    std::wstring names(unset);
    size_t start = 0;
    while (start <= names.size()) {
      size_t end = names.find(L';', start);
      if (end == std::wstring::npos) end = names.size();
      if (end > start) SetEnvironmentVariableW(names.substr(start, end - start).c_str(), nullptr);
      start = end + 1;
    }
    SetEnvironmentVariableW(L"PLAYER_SHIM_UNSET", nullptr);
  }
}

}  // namespace

int wmain() {
  applyEnvironment();
  std::wstring commandLine = player::testing::restOfCommandLine();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return 255;
  return player::testing::waitForExitCode(started);
}
