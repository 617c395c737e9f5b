#pragma once
// The pure rules of the self-update: which addresses the page may ask for.
// The rules of each request (redirects, Referer, proxy) are the update
// client's, in update_client_rules.h.
#include <string_view>

#include "base/portable/error.h"
#include "base/portable/url.h"

namespace player {

// The page's text read once, where it enters the update. It must start with
// "https://" and its part before the first "?" end in ".exe", both
// case-sensitive; nothing else is looked at (a "#" is not stripped). Else the
// error is kInvalidAddressText; an address that passes but does not parse
// gives the client's form, parse "<address>": <cause>. From here the update
// carries the Url, never the text.
Result<Url> parseUpdateAddress(std::string_view address);

}  // namespace player
