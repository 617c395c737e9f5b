/*
 * Cleaning comes before the folded comparison, so "C:/a/../B" and "c:\b" count as equal.
 */
#include "base/portable/path_compare.h"

#include "base/portable/case_fold.h"
#include "base/portable/paths.h"

namespace player {

bool sameLexicalPath(std::string_view a, std::string_view b) {
  return equalIgnoringCase(cleanPath(a), cleanPath(b));
}

}  // namespace player
