#pragma once
// Authenticode check of a downloaded build, so that downloaded code is not
// run unproved. A running build that carries an embedded signature is a
// release: it accepts only a build whose signature verifies, chains to a root
// trusted for code signing, is not revoked, and whose signer has the same
// subject and issuer as its own signer. That holds even when the running
// build's own signature no longer verifies (expired, root removed): losing
// trust must never switch the rule off. A build without an embedded
// signature is a development build and accepts any build.
#include <windows.h>

#include <string_view>

#include "base/portable/error.h"

namespace player {

// What the running build is, as the rule reads it.
enum class RunningBuild { development, release };

// When the build in `newBuild` (open for reading; its path is only named to
// the trust provider) may replace `runningExe`, which kind the running build
// is (a release goes on to compare versions); otherwise "assinatura inválida".
Result<RunningBuild> checkUpdateSignature(std::string_view runningExe, HANDLE newBuild,
                                          std::string_view newBuildPath);

}  // namespace player
