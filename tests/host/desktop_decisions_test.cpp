// The window's small decisions beside the page: which permission requests it
// answers, and the texts it shows.
#include <gtest/gtest.h>

#include "window/portable/permission_decision.h"
#include "window/portable/window_texts.h"

namespace player {
namespace {

// Only kind 9 asked from the player page gives allow. The same kind from another site, or another
// kind from the player page, falls to runtimeDefault, so neither half of the condition is enough
// alone.
TEST(PermissionAnswer, OnlyThePlayerPagesAutoplayIsAllowed) {
  struct Case {
    const char* label;
    // A plain int, so that a number such as 42 can be passed as it comes.
    int kind;
    bool fromPlayerPage;
    PermissionAnswer expected;
  };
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
  for (const Case& c : cases) EXPECT_EQ(permissionAnswer(c.kind, c.fromPlayerPage), c.expected) << c.label;
}

// The literals are split after \xA1 because a hex escape takes in every hex digit that follows,
// and the d of "dio" is one.
TEST(WindowTexts, OfflineCaptionNamesTheStation) {
  EXPECT_EQ(offlineCaption("R\xC3\xA1"
                           "dio KAMBRUL"),
            "R\xC3\xA1"
            "dio KAMBRUL \xC2\xB7 sem conex\xC3\xA3o");
}

// The argument is the present state: false, still sounding, offers "Silenciar". The glyphs need
// only differ.
TEST(WindowTexts, TheMuteButtonNamesWhatAClickDoes) {
  EXPECT_EQ(muteButtonFace(false).tooltip, "Silenciar");
  EXPECT_EQ(muteButtonFace(true).tooltip, "Ativar som");
  EXPECT_NE(muteButtonFace(false).glyph, muteButtonFace(true).glyph);
}

}  // namespace
}  // namespace player
