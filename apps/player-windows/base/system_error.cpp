#include "base/system_error.h"

#include <windows.h>

#include "base/handles.h"
#include "base/wide_text.h"

namespace player {

Error systemError(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  UniqueLocal owner(buffer);
  if (length == 0 || buffer == nullptr) return Error{"erro do sistema " + std::to_string(code)};
  std::wstring text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return Error{toUtf8(text)};
}

Error lastSystemError() { return systemError(GetLastError()); }

}  // namespace player
