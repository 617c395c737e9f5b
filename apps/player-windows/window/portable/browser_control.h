#pragma once
// Which permission requests the program answers itself. The player page may
// start its audio without a click (the program is started at log-on,
// minimised, to play), so the autoplay request of the player page is
// allowed; every other request, and any request of another site, gets the
// browser's own answer (its prompt or default).
#include "window/portable/webview2_enums.h"

namespace player {

enum class PermissionAnswer {
  runtimeDefault,  // COREWEBVIEW2_PERMISSION_STATE_DEFAULT: leave the state as it is
  allow,           // COREWEBVIEW2_PERMISSION_STATE_ALLOW
};

// `fromPlayerPage`: the requesting document's address is one the page
// interface answers (the player page's origin or its https landing).
PermissionAnswer permissionAnswer(webview2::COREWEBVIEW2_PERMISSION_KIND kind, bool fromPlayerPage);

}  // namespace player
