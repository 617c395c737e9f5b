/*
 * Autoplay asked for by the player page is allowed; anything else gets the runtime's default.
 */
#include "window/portable/permission_decision.h"

namespace player {

PermissionAnswer permissionAnswer(int permissionKind, bool fromPlayerPage) {
  if (permissionKind == kAutoplayPermissionKind && fromPlayerPage) return PermissionAnswer::allow;
  return PermissionAnswer::runtimeDefault;
}

}  // namespace player
