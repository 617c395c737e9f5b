#include "base/portable/case_fold.h"

#include <algorithm>

#include "base/portable/case_fold_table.h"
#include "base/portable/utf8.h"

namespace player {
namespace {

char32_t foldCodePoint(char32_t c) {
  const CaseFoldRun* end = kCaseFoldRuns + kCaseFoldRunCount;
  // The last run that starts at or before c is the only one that can hold it.
  const CaseFoldRun* after = std::upper_bound(
      kCaseFoldRuns, end, c, [](char32_t key, const CaseFoldRun& run) { return key < run.first; });
  if (after == kCaseFoldRuns) return c;
  const CaseFoldRun& run = after[-1];
  const char32_t offset = c - run.first;
  if (offset >= run.count * run.stride || offset % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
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
