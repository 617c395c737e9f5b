#pragma once
// The origins whose documents the bridge answers: the player page's own, and
// the https origin where the program's own load of the player page landed
// through the server's redirects (a station that moves the player from
// "www." to the bare domain must still be able to update its players).
// Nothing else widens the set: not the page's or the user's navigations, not
// a landing reached through plain http.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/portable/origin.h"

namespace player {

class PlayerOrigins {
 public:
  explicit PlayerOrigins(std::string_view playerUrl);

  // Where the latest own load of the player page landed; replaces the earlier
  // landing. An address that is not https, or a path that was not https all
  // the way (`httpsOnly` false), adds nothing.
  // True when that changed the origins answered.
  bool ownLoadLanded(std::string_view address, bool httpsOnly);

  // True when a document at `url` is the player page's.
  bool answers(std::string_view url) const;
  // The origins answered, each as a document's location.origin gives it
  // ("https://radio.example", a port only when not the scheme's default).
  std::vector<std::string> originTexts() const;

 private:
  std::optional<Origin> player_;
  std::optional<Origin> landing_;
};

}  // namespace player
