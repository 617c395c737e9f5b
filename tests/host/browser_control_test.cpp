// Which permission requests the browser control answers itself.
#include <gtest/gtest.h>

#include "window/portable/browser_control.h"

namespace player {
namespace {

TEST(PermissionAnswer, OnlyThePlayerPagesAutoplayIsAllowed) {
  struct Case {
    const char* label;
    // Held as a plain number so that a row can carry a value the enumeration may not name, such as
    // 42; the loop casts it just before the call.
    int kind;
    bool fromPlayerPage;
    PermissionAnswer expected;
  };
  // Kind and sender both have to fit: kind 9 from another site gets runtimeDefault, and so does
  // every other kind listed here from the player page.
  const Case cases[] = {
      {"autoplay, player page", 9, true, PermissionAnswer::allow},
      {"autoplay, another site", 9, false, PermissionAnswer::runtimeDefault},
      {"microphone, player page", 1, true, PermissionAnswer::runtimeDefault},
      {"notifications, player page", 4, true, PermissionAnswer::runtimeDefault},
      {"clipboard read, player page", 6, true, PermissionAnswer::runtimeDefault},
      {"unknown kind, player page", 0, true, PermissionAnswer::runtimeDefault},
      {"local fonts, player page", 10, true, PermissionAnswer::runtimeDefault},
      {"a kind from a later runtime", 42, true, PermissionAnswer::runtimeDefault},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permissionAnswer(static_cast<webview2::COREWEBVIEW2_PERMISSION_KIND>(c.kind), c.fromPlayerPage),
              c.expected)
        << c.label;
}

}  // namespace
}  // namespace player
