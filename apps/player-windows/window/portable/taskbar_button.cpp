/*
 * Pairs the icon of the current state with the opposite action's tooltip.
 */
#include "window/portable/taskbar_button.h"

namespace player {

MuteButtonFace muteButtonFace(bool muted) {
  if (muted) return {"Ativar som", u'\uE74F'};
  return {"Silenciar", u'\uE767'};
}

}  // namespace player
