#include "install/portable/icon_file.h"

namespace player {

std::uint16_t firstIconImageId(std::string_view group) {
  // reserved 0, type 1 (icon), count; then 14-byte entries, the last two
  // bytes of each the image's resource id.
  constexpr std::string_view kIconGroupStart("\0\0\1\0", 4);
  if (group.size() < 6 + 14 || group.substr(0, 4) != kIconGroupStart || (group[4] == 0 && group[5] == 0))
    return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(group[18]) |
                                    static_cast<unsigned char>(group[19]) << 8);
}

bool isPng(std::string_view bytes) { return bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }

}  // namespace player
