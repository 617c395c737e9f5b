#include "base/identity.h"

#include <windows.h>

#include <vector>

#include "base/build_settings.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {

std::string editionName() { return player::editionName(settings::playerURL()); }

std::string installDir() {
  return installDirFor(environmentVariable("LOCALAPPDATA"), editionName());
}

std::string installedExe() {
  return installedExeFor(environmentVariable("LOCALAPPDATA"), editionName());
}

Result<std::string> runningExePath() {
  // The path may exceed MAX_PATH (long paths are enabled): grow until it fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return lastSystemError();
    if (length < buffer.size()) return toUtf8(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= 32768 * 2) return systemError(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

int msgBox(std::string_view text, unsigned style) {
  const std::wstring wideText = toWide(text);
  const std::wstring caption = toWide(settings::displayName());
  return system::messageBox(nullptr, wideText.c_str(), caption.c_str(), style);
}

std::string environmentVariable(std::string_view name) {
  const std::wstring wideName = toWide(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  value.resize(length < needed ? length : 0);
  return toUtf8(value);
}

bool environmentVariableExists(std::string_view name) {
  const std::wstring wideName = toWide(name);
  SetLastError(ERROR_SUCCESS);  // an empty variable returns 0 without an error
  if (GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) > 0) return true;
  return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace player
