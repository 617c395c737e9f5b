/*
 * Tests a path by its attributes and writes buffers through WriteFile, giving failures back as
 * values.
 */
#include "base/file_io.h"

#include <algorithm>

#include "base/system_error.h"
#include "base/wide_text.h"

namespace player {

bool isRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

MaybeError writeAll(HANDLE file, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD written = 0;
    // At most 1 MiB a call, so a size beyond DWORD's range is never cut by the cast.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!WriteFile(file, bytes, ask, &written, nullptr)) return lastSystemError();
    // A success that wrote nothing would otherwise repeat forever.
    if (written == 0) return systemError(ERROR_WRITE_FAULT);
    bytes += written;
    size -= written;
  }
  return std::nullopt;
}

}  // namespace player
