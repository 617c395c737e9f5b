// The step that reads Windows' media controls while the page plays: whose
// media session Windows lists, and the name it shows for it. The session
// manager is a WinRT class; Windows PowerShell reaches it through its own
// type projection (media_session.ps1, beside the driver), so the driver
// declares nothing of WinRT itself and the reading stays plain to review.
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <string>

#include "base/build_settings.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "smoke/portable/media_session_report.h"
#include "smoke_run.h"

namespace smoke {
namespace {

std::filesystem::path driverFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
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
    std::wstring name(entry, std::wcschr(entry + 1, L'=') ? std::wcschr(entry + 1, L'=') : entry);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"psmodulepath") continue;
    block += entry;
    block += L'\0';
  }
  if (all) FreeEnvironmentStringsW(const_cast<wchar_t*>(all));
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

// While the page's tone plays: Windows lists a media session under the
// player's application id, and names that id as the edition. Where Windows
// lists no session at all (a runner without an audio device, where the
// browser may register none), the step says so rather than pass.
Result<std::string> SmokeRun::mediaControls() {
  const std::string appId(player::appUserModelId(player::editionName()));
  const std::filesystem::path script = driverFolder() / L"media_session.ps1";
  std::wstring command = L"\"" + windowsPowerShell() +
                         L"\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File \"" +
                         script.wstring() + L"\" -AppId " + player::toWide(appId) + L" -Seconds " +
                         std::to_wstring(options_.timeout.count());
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 1 << 16))
    return Error{"cannot make a pipe for PowerShell: " + player::lastSystemError().text};
  const player::UniqueHandle output(readEnd);
  player::UniqueHandle input(writeEnd);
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
    return Error{"cannot start Windows PowerShell: " + player::lastSystemError().text};
  }
  const player::UniqueHandle process(started.hProcess);
  CloseHandle(started.hThread);
  input.reset();  // the pipe ends when PowerShell does
  std::string text;
  const auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string piece(available, '\0');
      DWORD read = 0;
      if (!ReadFile(output.get(), piece.data(), available, &read, nullptr) || read == 0) return;
      text.append(piece, 0, read);
    }
  };
  // The script's own wait, and PowerShell's start and the name look-ups on top.
  const auto ended =
      waitFor<bool>(options_.timeout + std::chrono::seconds(60), [&]() -> std::optional<Result<bool>> {
        drain();
        if (exitCodeOf(process)) return true;
        if (auto gone = playerEnded()) return *gone;
        return std::nullopt;
      });
  drain();
  if (!ended) {
    TerminateProcess(process.get(), 1);
    return Error{"Windows PowerShell reading the media sessions did not end within " +
                 seconds(options_.timeout + std::chrono::seconds(60))};
  }
  if (!*ended) return ended->error();
  const MediaSessionReport report = readMediaSessionReport(text);
  // A script that failed before its end has not looked: no verdict from it.
  if (!report.whole) {
    const auto code = exitCodeOf(process);
    return Error{"media_session.ps1 gave no whole report (exit code " + std::to_string(code.value_or(0)) +
                 "): " + text.substr(0, 600)};
  }
  const MediaSessionVerdict verdict =
      judgeMediaSessions(report, appId, std::string(player::settings::displayName()));
  if (verdict.kind == MediaSessionVerdict::wrong) return Error{verdict.text};
  if (verdict.kind == MediaSessionVerdict::notShown) return skip(verdict.text);
  return verdict.text;
}

}  // namespace smoke
