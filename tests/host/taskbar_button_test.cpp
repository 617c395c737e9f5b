// The taskbar preview's mute button names what a click does.
#include "window/portable/taskbar_button.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(MuteButtonFace, NamesWhatAClickDoesAndShowsTheState) {
  EXPECT_EQ(muteButtonFace(false).tooltip, "Silenciar");
  EXPECT_EQ(muteButtonFace(true).tooltip, "Ativar som");
  EXPECT_EQ(muteButtonFace(false).glyph, u'\uE767');
  EXPECT_EQ(muteButtonFace(true).glyph, u'\uE74F');
}

}  // namespace
}  // namespace player
