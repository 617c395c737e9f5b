/*
 * Maps Windows' build, theme value and change message to what the dark caption needs.
 */
#include "window/portable/title_bar.h"

namespace player {

std::optional<std::uint32_t> darkCaptionAttribute(std::uint32_t windowsBuild) {
  if (windowsBuild >= 19041) return 20;
  if (windowsBuild >= 17763) return 19;
  return std::nullopt;
}

std::uint32_t darkCaptionValue(std::optional<std::uint32_t> appsUseLightTheme) {
  // An empty optional never equals 0, so it gives 0.
  return appsUseLightTheme == 0u ? 1 : 0;
}

bool isThemeChangeAnnouncement(std::string_view settingText) { return settingText == "ImmersiveColorSet"; }

}  // namespace player
