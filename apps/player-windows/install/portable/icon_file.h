#pragma once
// The program's icon as a file of its own, for the shell's registration of
// the application id (IconUri takes an .ico or .png file). The resources keep
// the icon as a group record (RT_GROUP_ICON) naming each image's resource
// (RT_ICON); an image of 256 px is stored there as a whole PNG file, so the
// group's first and largest image can be written out as it stands.
#include <cstdint>
#include <string_view>

namespace player {

// The resource id of the group's first image; 0 when the record is not a
// well-formed icon group.
std::uint16_t firstIconImageId(std::string_view group);

// Whether the bytes begin as a PNG file does.
bool isPng(std::string_view bytes);

}  // namespace player
