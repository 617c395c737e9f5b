#pragma once
// The simple case folding of the Unicode Character Database as runs of code
// points that fold alike, sorted by first code point; generated into
// case_fold_table.cpp by scripts/gen-case-fold-table.py.
#include <cstddef>
#include <cstdint>

namespace player {

// The code points first, first + stride, ... (count of them) each fold to
// themselves plus delta. No other folded code point lies inside a run.
struct CaseFoldRun {
  char32_t first : 21;
  char32_t count : 7;
  char32_t stride : 2;  // 1 or 2
  std::int32_t delta;
};
static_assert(sizeof(CaseFoldRun) == 8);

extern const CaseFoldRun kCaseFoldRuns[];
extern const std::size_t kCaseFoldRunCount;

}  // namespace player
