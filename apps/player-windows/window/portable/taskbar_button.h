#pragma once
// The face of the taskbar preview's mute button (UTF-8; the window converts
// it for Win32).
#include <cstdint>
#include <string_view>

namespace player {

// A thumbnail button shows only an icon; its tooltip says what a click does,
// so it names the action, not the state: "Silenciar" while the sound is on,
// "Ativar som" while muted.
struct MuteButtonFace {
  std::string_view tooltip;
  // The icon: a glyph of the system's icon font "Segoe MDL2 Assets"
  // (U+E767 a speaker, U+E74F a crossed-out speaker): the state it shows.
  char16_t glyph;
};
MuteButtonFace muteButtonFace(bool muted);

// The progress bar on the taskbar button: none, a bar that moves without a
// value (work under way, its length not known), or `completed` of `total`.
struct TaskbarProgress {
  enum class State { none, indeterminate, value };
  State state = State::none;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};

}  // namespace player
