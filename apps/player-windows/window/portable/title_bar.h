#pragma once
// The title bar follows the user's app theme (Settings > Personalisation >
// Colours): dark caption for the dark mode, the system's light one
// otherwise. The window reads the theme from the registry, asks DWM for the
// dark caption through an attribute the SDK headers do not name, and reads
// the theme again when Windows announces a change.
#include <cstdint>
#include <optional>
#include <string_view>

namespace player {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, the
// DWORD value AppsUseLightTheme.
inline constexpr std::string_view kPersonalizeKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view kAppsUseLightThemeValue = "AppsUseLightTheme";

// The DWM window attribute that turns the dark caption on or off, by
// Windows build: 20 from Windows 10 20H1 (build 19041) on, 19 on builds
// 17763 to 19040, and none before (no dark caption to ask for).
std::optional<std::uint32_t> darkCaptionAttribute(std::uint32_t windowsBuild);

// The attribute's value (a BOOL) for the registry value: 1 (dark caption)
// only when AppsUseLightTheme is 0; a missing or unreadable value is the
// light theme, as it is for Windows itself.
std::uint32_t darkCaptionValue(std::optional<std::uint32_t> appsUseLightTheme);

// True when a WM_SETTINGCHANGE's text parameter (UTF-8; empty when the
// parameter is null) announces a change of the colour theme.
bool isThemeChangeAnnouncement(std::string_view settingText);

}  // namespace player
