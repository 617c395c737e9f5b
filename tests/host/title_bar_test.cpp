/*
 * Checks the rules behind a dark title bar on Windows: the value to set, taken from an optional
 * light-theme setting, the attribute number for a given build, and the announcement that signals a
 * theme change.
 */
#include "window/portable/title_bar.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(TitleBarTheme, OnlyAnExplicitZeroMeansTheDarkCaption) {
  struct Case {
    const char* label;
    std::optional<std::uint32_t> appsUseLightTheme;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"dark", 0u, 1},
      {"light", 1u, 0},
      {"missing", std::nullopt, 0},
      {"odd value", 2u, 0},
      {"all bits", 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(darkCaptionValue(c.appsUseLightTheme), c.expected) << c.label;
}

// The number moves from 19 to 20 between builds 19040 and 19041. Build 17134 and older get
// nullopt, so a caller must handle having no attribute.
TEST(TitleBarTheme, TheAttributeFollowsTheWindowsBuild) {
  struct Case {
    std::uint32_t build;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {10240, std::nullopt}, {17134, std::nullopt}, {17763, 19u}, {18362, 19u}, {18363, 19u},
      {19040, 19u},          {19041, 20u},          {19045, 20u}, {22000, 20u}, {26100, 20u},
  };
  for (const Case& c : cases) EXPECT_EQ(darkCaptionAttribute(c.build), c.expected) << "build " << c.build;
}

// The match is exact: different case, a trailing space or an extra letter makes it fail.
TEST(TitleBarTheme, OnlyTheColourSetAnnouncementIsAThemeChange) {
  EXPECT_TRUE(isThemeChangeAnnouncement("ImmersiveColorSet"));
  for (const char* other : {"", "immersivecolorset", "ImmersiveColorSet ", "Environment", "Policy",
                            "WindowsThemeElement", "ImmersiveColorSetX"})
    EXPECT_FALSE(isThemeChangeAnnouncement(other)) << '"' << other << '"';
}

}  // namespace
}  // namespace player
