#pragma once
// Authenticode check of a downloaded build, so that downloaded code is not
// run unchecked: a signed running build accepts only builds signed by a
// certificate with the same subject. An unsigned (development) build accepts
// any build.
#include <string_view>

#include "base/portable/error.h"

namespace player {

// No error when `newBuild` may replace `runningExe`; otherwise
// "assinatura inválida".
MaybeError checkUpdateSignature(std::string_view runningExe, std::string_view newBuild);

}  // namespace player
