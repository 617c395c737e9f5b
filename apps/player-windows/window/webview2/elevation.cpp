#include "window/webview2/elevation.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "base/wide_text.h"
#include "window/portable/runtime_search.h"

namespace webview2 {
namespace {

// The names in the environment block, read before any of them is removed.
std::vector<std::wstring> environmentNames() {
  std::vector<std::wstring> names;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return names;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // "=C:=C:\..." entries hold the drives' current folders: their name
    // starts with the '='.
    const wchar_t* equals = wcschr(entry + 1, L'=');
    if (equals != nullptr) names.emplace_back(entry, equals);
  }
  FreeEnvironmentStringsW(block);
  return names;
}

}  // namespace

bool processIsElevated() {
  // A token that cannot be read counts as elevated: the user's overrides are
  // then merely unused, never trusted by mistake.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  player::UniqueHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(owned.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
  return elevation.TokenIsElevated != 0;
}

void removeRuntimeEnvironmentVariables() {
  for (const std::wstring& name : environmentNames()) {
    if (player::isRuntimeEnvironmentVariable(player::toUtf8(name)))
      SetEnvironmentVariableW(name.c_str(), nullptr);
  }
}

}  // namespace webview2
