/*
 * Builds the window's own Portuguese texts.
 */
#include "window/portable/window_texts.h"

#include "base/portable/paths.h"

namespace player {

std::string offlineCaption(std::string_view displayName) {
  std::string caption(displayName);
  caption += kMiddleDotSeparator;
  // The escapes are "ã" in UTF-8; "o" is no hex digit, so the second ends there.
  caption += "sem conex\xC3\xA3o";
  return caption;
}

MuteButtonFace muteButtonFace(bool muted) {
  if (muted) return {"Ativar som", u'\uE74F'};
  return {"Silenciar", u'\uE767'};
}

}  // namespace player
