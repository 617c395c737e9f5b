/*
 * Holds the throw behind Result's checked access and the formatter for system codes.
 */
#include "base/portable/error.h"

namespace player {

void throwWrongResultAlternative() { throw std::bad_variant_access(); }

std::string resultCodeText(std::int32_t code) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const auto bits = static_cast<std::uint32_t>(code);
  std::string text = "0x";
  // Highest digit first, leading zeros kept: 5 gives "0x00000005".
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(bits >> shift) & 0xF];
  return text;
}

}  // namespace player
