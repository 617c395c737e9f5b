#pragma once
// Minimal streaming seams: a body is read and written in pieces, never held
// whole in memory.
#include <cstddef>

#include "base/portable/error.h"

namespace player {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes; 0 means the stream has ended.
  virtual Result<std::size_t> read(unsigned char* buffer, std::size_t capacity) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual MaybeError write(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace player
