/*
 * Copies a block entry by entry, each with its NUL, dropping those whose name matches; the order
 * of the rest is unchanged.
 */
#include "install/portable/environment_block.h"

namespace player {
namespace {

wchar_t lowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool sameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The name of "NAME=value": up to the first '=' after the first character.
std::wstring_view nameOf(std::wstring_view entry) {
  // Starting at 1 gives "=C:" as the name of "=C:=C:\x".
  const size_t equals = entry.find(L'=', 1);
  return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

}  // namespace

std::wstring environmentBlockWithout(std::wstring_view block, std::wstring_view name) {
  std::wstring out;
  size_t pos = 0;
  while (pos < block.size() && block[pos] != L'\0') {
    size_t end = block.find(L'\0', pos);
    // Without a closing NUL the last entry runs to the end.
    if (end == std::wstring_view::npos) end = block.size();
    const std::wstring_view entry = block.substr(pos, end - pos);
    if (!sameName(nameOf(entry), name)) {
      out += entry;
      out += L'\0';
    }
    pos = end + 1;
  }
  // With no entry left, no entry's NUL is there to make the first of the closing two.
  if (out.empty()) out += L'\0';
  out += L'\0';
  return out;
}

}  // namespace player
