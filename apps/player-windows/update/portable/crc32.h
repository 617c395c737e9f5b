#pragma once
// CRC-32 as gzip defines it (the IEEE polynomial, bits reflected), from one
// table of 256 entries.
#include <cstddef>
#include <cstdint>

namespace player {

// `crc` is the value so far (0 to start); gives it updated with `data`.
std::uint32_t updateCrc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace player
