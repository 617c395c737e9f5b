#include "bridge/portable/player_origins.h"

#include "base/portable/url.h"

namespace player {

PlayerOrigins::PlayerOrigins(std::string_view playerUrl) : player_(parseOrigin(playerUrl)) {}

bool PlayerOrigins::ownLoadLanded(std::string_view address, bool httpsOnly) {
  const std::vector<std::string> before = originTexts();
  landing_.reset();
  std::optional<Origin> landed = httpsOnly ? parseOrigin(address) : std::nullopt;
  if (landed && landed->scheme == "https" && landed != player_) landing_ = std::move(landed);
  return originTexts() != before;
}

bool PlayerOrigins::answers(std::string_view url) const {
  const std::optional<Origin> origin = parseOrigin(url);
  if (!origin) return false;
  return (player_ && *origin == *player_) || (landing_ && *origin == *landing_);
}

std::vector<std::string> PlayerOrigins::originTexts() const {
  std::vector<std::string> texts;
  for (const std::optional<Origin>* origin : {&player_, &landing_}) {
    if (!*origin) continue;
    texts.push_back(originText(**origin));
  }
  return texts;
}

}  // namespace player
