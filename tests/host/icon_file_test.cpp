// The program's icon written out for the shell: the group's first image,
// kept as a PNG file.
#include "install/portable/icon_file.h"

#include <gtest/gtest.h>

#include <string>

namespace player {
namespace {

TEST(IconFile, TheGroupsFirstImageIdOrNothing) {
  const std::string entry("\x00\x00\x00\x00\x01\x00\x20\x00\x0a\x00\x00\x00\x07\x00", 14);
  const std::string header("\x00\x00\x01\x00\x01\x00", 6);
  struct Case {
    const char* what;
    std::string group;
    std::uint16_t id;
  };
  const Case cases[] = {
      {"one image, id 7", header + entry, 7},
      {"empty", "", 0},
      {"cut short", (header + entry).substr(0, 19), 0},
      {"a cursor group", std::string("\x00\x00\x02\x00\x01\x00", 6) + entry, 0},
      {"no images", std::string("\x00\x00\x01\x00\x00\x00", 6) + entry, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(firstIconImageId(c.group), c.id) << c.what;
}

TEST(IconFile, PngSignature) {
  EXPECT_TRUE(isPng(std::string("\x89PNG\r\n\x1a\n....", 12)));
  EXPECT_FALSE(isPng(std::string("\x89PNG\r\n\x1a", 7)));
  EXPECT_FALSE(isPng(std::string("\x28\x00\x00\x00", 4)));  // a bitmap image's header
}

}  // namespace
}  // namespace player
