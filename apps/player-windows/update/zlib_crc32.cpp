// The CRC-32 zlib's inflate checks gzip bodies with, taken from our own
// table. zlib's version computes it eight bytes at a time from about 12 KB of
// tables; update bodies arrive over the network far slower than either runs.
// Being an object of the executable, this definition is found before the
// library is searched, so the library's and its tables stay out of the file.
#include <zlib.h>

#include "update/portable/crc32.h"

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 0;  // zlib's way of asking for the starting value
  return player::updateCrc32(static_cast<std::uint32_t>(crc), buf, len);
}
