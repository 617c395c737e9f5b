/*
 * Runs a script as a child process and collects its output without blocking the driver. start
 * sends the script's output and errors into one pipe and keeps the read end; poll moves what has
 * arrived into output_ and tells whether the process has ended. Callers need to keep polling while
 * they wait, since a script that fills the pipe's buffer stalls until it is read.
 */
#include "windows_powershell.h"

#include <cwchar>
#include <cwctype>
#include <filesystem>

#include "base/system_error.h"

namespace smoke {
namespace {

std::filesystem::path driverFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length equal to the buffer's size means the path was cut off, so the buffer doubles, 260
    // to 520 and on, until it fits.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

// The driver's environment without PSModulePath: started from PowerShell
// 7, Windows PowerShell would load 7's copies of its standard modules.
std::wstring environmentForWindowsPowerShell() {
  std::wstring block;
  const wchar_t* const all = GetEnvironmentStringsW();
  for (const wchar_t* entry = all; entry && *entry; entry += std::wcslen(entry) + 1) {
    // The search for '=' starts at the second character because Windows keeps entries such as
    // "=C:=C:\work", whose names begin with one.
    std::wstring name(entry, std::wcschr(entry + 1, L'=') ? std::wcschr(entry + 1, L'=') : entry);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"psmodulepath") continue;
    block += entry;
    block += L'\0';
  }
  if (all) FreeEnvironmentStringsW(const_cast<wchar_t*>(all));
  // An extra null after the last entry's own ends the block.
  block += L'\0';
  return block;
}

// Windows PowerShell 5.1, where every Windows has it.
std::wstring windowsPowerShell() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace

player::Result<PowerShellScript> PowerShellScript::start(const std::wstring& script,
                                                         const std::wstring& arguments) {
  std::wstring command = L"\"" + windowsPowerShell() +
                         L"\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File \"" +
                         (driverFolder() / script).wstring() + L"\" " + arguments;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 1 << 16))
    return player::Error{"cannot make a pipe for PowerShell: " + player::lastSystemError().text};
  PowerShellScript run;
  run.pipe_.reset(readEnd);
  player::UniqueHandle input(writeEnd);
  // Only the write end may be inherited; otherwise the child would hold a read end too, and its
  // writes would not fail once the driver's was closed.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring environment = environmentForWindowsPowerShell();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                      &started)) {
    return player::Error{"cannot start Windows PowerShell: " + player::lastSystemError().text};
  }
  run.process_.reset(started.hProcess);
  CloseHandle(started.hThread);
  return run;  // the write end closes here: the pipe ends when PowerShell does
}

bool PowerShellScript::poll() {
  // Checked before the pipe is drained: the other way round, text written between the last read
  // and the exit would be missed although true was returned.
  const bool ended = WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
  DWORD available = 0;
  // ReadFile would block on an empty pipe, so only bytes known to be there are asked for.
  while (PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string piece(available, '\0');
    DWORD read = 0;
    if (!ReadFile(pipe_.get(), piece.data(), available, &read, nullptr) || read == 0) break;
    output_.append(piece, 0, read);
  }
  return ended;
}

std::optional<DWORD> PowerShellScript::exitCode() const {
  DWORD code = 0;
  // The wait comes first because GetExitCodeProcess reports 259 (STILL_ACTIVE) for a running
  // process, which looks like a real exit code.
  if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_.get(), &code))
    return std::nullopt;
  return code;
}

void PowerShellScript::terminate() {
  if (process_) TerminateProcess(process_.get(), 1);
}

}  // namespace smoke
