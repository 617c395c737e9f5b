#include "base/portable/case_fold.h"

#include <algorithm>

#include "base/portable/case_fold_table.h"
#include "base/portable/utf8.h"

namespace player {
namespace {

char32_t foldCodePoint(char32_t c) {
  const CaseFoldPair* end = kCaseFoldTable + kCaseFoldTableSize;
  const CaseFoldPair* it = std::lower_bound(
      kCaseFoldTable, end, c, [](const CaseFoldPair& pair, char32_t key) { return pair.from < key; });
  return it != end && it->from == c ? it->to : c;
}

}  // namespace

std::string foldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const std::optional<Utf8Char> c = decodeUtf8At(utf8, pos);
    if (!c) {
      out += utf8[pos++];  // kept byte for byte
      continue;
    }
    appendUtf8(out, foldCodePoint(c->codePoint));
    pos += c->length;
  }
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return foldCase(a) == foldCase(b); }

}  // namespace player
