/*
 * Looks up process variables through the Win32 wide call, turning the UTF-8 name wide and the
 * value back into UTF-8; nothing is cached between calls.
 */
#include "base/environment.h"

#include <windows.h>

#include "base/wide_text.h"

namespace player {

std::string environmentVariable(std::string_view name) {
  const std::wstring wideName = toWide(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  // The first call counted the closing null, this one does not: "abc" gives needed 4, length 3.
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
