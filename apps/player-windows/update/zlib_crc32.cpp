// The CRC-32 zlib's inflate checks gzip bodies with, taken from our own
// table. zlib's version computes it eight bytes at a time from about 12 KB of
// tables; update bodies arrive over the network far slower than either runs.
// Being an object of the executable, this definition is found before the
// library is searched, so the library's and its tables stay out of the file.
// The same for Adler-32, the check of zlib-wrapped streams: the program
// inflates gzip alone and never calls it, but inflate names it, and zlib's
// unrolled version is 2 KB of the executable.
#include <zlib.h>

#include "update/portable/crc32.h"

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 0;  // zlib's way of asking for the starting value
  return player::updateCrc32(static_cast<std::uint32_t>(crc), buf, len);
}

extern "C" uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  constexpr uLong kBase = 65521;  // the largest prime below 2^16
  if (buf == Z_NULL) return 1;    // the starting value
  uLong sum = adler & 0xFFFF;
  uLong sums = adler >> 16 & 0xFFFF;
  for (uInt i = 0; i < len; ++i) {
    sum = (sum + buf[i]) % kBase;
    sums = (sums + sum) % kBase;
  }
  return sums << 16 | sum;
}
