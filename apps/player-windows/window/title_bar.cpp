/*
 * Matches a window's caption to the user's app theme. followSystemTheme turns the Windows build
 * into a DWM attribute number and the registry's theme value into a dark flag, then sets the one
 * to the other. announcesThemeChange classifies a message text and changes nothing itself, so a
 * new theme shows once its caller runs followSystemTheme again.
 */
#include "window/title_bar.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/system_library.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"
#include "window/portable/title_bar.h"

namespace player {
namespace {

// dwmapi is not imported: like every DLL the program binds, it comes from
// System32 only.
inline constexpr system::SystemProcedure<system::SystemDll::dwmapi, "DwmSetWindowAttribute",
                                         HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD)>
    dwmSetWindowAttribute;

std::uint32_t windowsBuild() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  system::rtlGetVersion(&version);
  return version.dwBuildNumber;
}

std::optional<std::uint32_t> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The REG_DWORD filter makes a value of another type fail just as a missing one does, so both
  // reach darkCaptionValue as nullopt, distinct from a stored 0.
  if (RegGetValueW(HKEY_CURRENT_USER, toWide(std::string(kPersonalizeKey)).c_str(),
                   toWide(std::string(kAppsUseLightThemeValue)).c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void followSystemTheme(HWND window) {
  const std::optional<std::uint32_t> attribute = darkCaptionAttribute(windowsBuild());
  if (!attribute) return;
  const BOOL dark = darkCaptionValue(appsUseLightTheme()) != 0 ? TRUE : FALSE;
  dwmSetWindowAttribute(window, *attribute, &dark, sizeof dark);
}

bool announcesThemeChange(LPARAM settingChangeText) {
  const auto* text = reinterpret_cast<const wchar_t*>(settingChangeText);
  try {
    return isThemeChangeAnnouncement(text == nullptr ? std::string() : toUtf8(text));
  } catch (...) {
    return false;  // a text that cannot be converted announces nothing of ours
  }
}

}  // namespace player
