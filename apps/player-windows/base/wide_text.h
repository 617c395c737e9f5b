#pragma once
// UTF-8 inside the program, UTF-16 only at Win32 calls. Invalid input never
// fails: bad bytes and lone surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace player {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace player
