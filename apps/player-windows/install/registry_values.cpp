/*
 * Both writers read the held value first and write only when it differs in type or content, so a
 * repeated call with the same data leaves the registry untouched.
 */
#include "install/registry_values.h"

#include <cstring>
#include <cwchar>

namespace player {

void keepText(HKEY key, const wchar_t* name, const wchar_t* text) {
  const DWORD size = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));  // with the NUL
  wchar_t held[1024];
  DWORD heldSize = sizeof held;
  // RegGetValueW counts the closing NUL, so "ab" gives 6 bytes on both sides. A text over 1024
  // wide characters fails to fit and is rewritten.
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, held, &heldSize) == ERROR_SUCCESS &&
      heldSize == size && std::memcmp(held, text, size) == 0)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
}

void keepNumber(HKEY key, const wchar_t* name, DWORD number) {
  DWORD held = 0;
  DWORD heldSize = sizeof held;
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &held, &heldSize) == ERROR_SUCCESS &&
      held == number)
    return;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

bool hasValue(HKEY key, const wchar_t* name) {
  return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace player
