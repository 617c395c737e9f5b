#pragma once
// The pure rules of the self-update: which addresses the page may ask for.
// The rules of each request (redirects, Referer, proxy) are the update
// client's, in update_client_rules.h.
#include <optional>
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"
#include "update/portable/program_version.h"

namespace player {

// The page's text read once, where it enters the update. It must start with
// "https://" and its part before the first "?" end in ".exe", both
// case-sensitive; nothing else is looked at (a "#" is not stripped). Else the
// error is kInvalidAddressText; an address that passes but does not parse
// gives the client's form, parse "<address>": <cause>. From here the update
// carries the Url, never the text.
Result<Url> parseUpdateAddress(std::string_view address);

// Whether a signed release running as `running` may become the build that
// carries `incoming` (either unread when the file has no version resource):
// only a newer version of the same edition. Refused with the page's text:
// another edition first, then an older or the same version. The same
// version is refused too: it gives nothing, and a rebuilt copy of it could
// differ. A development build (unsigned) does not ask.
MaybeError checkNewerOfSameEdition(const std::optional<ProgramVersion>& running,
                                   const std::optional<ProgramVersion>& incoming);

}  // namespace player
