/*
 * Decides from the two arguments alone and keeps no state, so equal requests get equal answers.
 */
#include "window/portable/browser_control.h"

namespace player {

PermissionAnswer permissionAnswer(webview2::COREWEBVIEW2_PERMISSION_KIND kind, bool fromPlayerPage) {
  if (kind == webview2::COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY && fromPlayerPage)
    return PermissionAnswer::allow;
  return PermissionAnswer::runtimeDefault;
}

}  // namespace player
