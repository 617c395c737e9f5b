#pragma once
// The simple case folding pairs of the Unicode Character Database, sorted by
// code point; generated into case_fold_table.cpp.
#include <cstddef>

namespace player {

struct CaseFoldPair {
  char32_t from;
  char32_t to;
};

extern const CaseFoldPair kCaseFoldTable[];
extern const std::size_t kCaseFoldTableSize;

}  // namespace player
