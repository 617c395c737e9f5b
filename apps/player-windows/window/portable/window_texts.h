#pragma once
// Texts the window shows besides the page (UTF-8; the window converts them
// for Win32).
#include <string>
#include <string_view>

namespace player {

// The caption while the player page waits for a connection to be retried:
// displayName + " · sem conexão".
std::string offlineCaption(std::string_view displayName);

// The mute button of the taskbar preview. A thumbnail button shows only an
// icon; its tooltip says what a click does, so it names the action, not the
// state: "Silenciar" while the sound is on, "Ativar som" while muted.
struct MuteButtonFace {
  std::string_view tooltip;
  // The icon: a glyph of the system's icon font "Segoe MDL2 Assets"
  // (U+E767 a speaker, U+E74F a crossed-out speaker): the state it shows.
  char16_t glyph;
};
MuteButtonFace muteButtonFace(bool muted);

}  // namespace player
