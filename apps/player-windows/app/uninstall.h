#pragma once
// "--desinstalar": the installed copy of this edition removed from the PC.
#include "base/process_end.h"

namespace player {

// Asks (unless `quiet`), closes a running player of this edition, removes
// the log-on start, the shortcuts that point at the installed copy, the
// application id's key, the install folder and last the Settings entry.
// ordinary when done, declined or nothing was installed; incomplete when the
// player would not close or something could not be deleted (the entry then
// stays, so the listener can try again from Settings).
ExitCode uninstall(bool quiet);

}  // namespace player
