/*
 * Shows a message box through the system procedure, keeping the converted text and caption alive
 * until the box has closed.
 */
#include "base/message_box.h"

#include <windows.h>

#include "base/build_settings.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {

int msgBox(std::string_view text, unsigned style) {
  const std::wstring wideText = toWide(text);
  const std::wstring caption = toWide(settings::displayName());
  return system::messageBox(nullptr, wideText.c_str(), caption.c_str(), style);
}

}  // namespace player
