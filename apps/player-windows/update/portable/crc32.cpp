/*
 * Computes the checksum a byte at a time, with one lookup in a table built at compile time
 * replacing eight single-bit steps.
 */
#include "update/portable/crc32.h"

#include <array>

namespace player {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  // Undoes the final inversion of the previous call, so feeding "ab" then "c" equals feeding
  // "abc".
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace player
