#include "base/portable/error.h"

namespace player {

void throwWrongResultAlternative() { throw std::bad_variant_access(); }

}  // namespace player
