/*
 * Turns Windows error codes into Error values: FormatMessageW supplies the text, trailing breaks
 * and spaces are trimmed, and a code without text gets a fallback that carries its number.
 */
#include "base/system_error.h"

#include <windows.h>

#include "base/handles.h"
#include "base/wide_text.h"

namespace player {

std::string systemMessageText(uint32_t code, HMODULE module) {
  const DWORD source = module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0;
  wchar_t* buffer = nullptr;
  // No arguments are passed for inserts such as %1, so FORMAT_MESSAGE_IGNORE_INSERTS has to leave
  // them in the text unexpanded.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  UniqueLocal owner(buffer);
  if (length == 0 || buffer == nullptr) return std::string();
  std::wstring text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return toUtf8(text);
}

Error systemError(uint32_t code) {
  std::string text = systemMessageText(code);
  if (text.empty()) return Error{"erro do sistema " + std::to_string(code)};
  return Error{std::move(text)};
}

Error lastSystemError() { return systemError(GetLastError()); }

}  // namespace player
