#include "path_compare.h"

#include "case_fold.h"
#include "paths.h"

namespace player {

bool sameLexicalPath(std::string_view a, std::string_view b) {
  return equalIgnoringCase(cleanPath(a), cleanPath(b));
}

}  // namespace player
