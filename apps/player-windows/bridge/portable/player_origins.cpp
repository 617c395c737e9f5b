#include "bridge/portable/player_origins.h"

namespace player {

PlayerOrigins::PlayerOrigins(std::string_view playerUrl) : player_(parseOrigin(playerUrl)) {}

void PlayerOrigins::ownLoadLanded(std::string_view address, bool httpsOnly) {
  landing_.reset();
  if (!httpsOnly) return;
  std::optional<Origin> landed = parseOrigin(address);
  if (landed && landed->scheme == "https") landing_ = std::move(landed);
}

bool PlayerOrigins::answers(std::string_view url) const {
  const std::optional<Origin> origin = parseOrigin(url);
  if (!origin) return false;
  return (player_ && *origin == *player_) || (landing_ && *origin == *landing_);
}

}  // namespace player
