#pragma once
// UTF-8 decoding and encoding shared by the JSON writer, the script quoting
// and the host name conversion.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace player {

struct Utf8Char {
  char32_t codePoint;
  std::size_t length;  // bytes taken
};

// The well-formed UTF-8 sequence starting at `pos` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or nothing.
std::optional<Utf8Char> decodeUtf8At(std::string_view text, std::size_t pos);

void appendUtf8(std::string& out, char32_t codePoint);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace player
