/*
 * Documents are answered only when their parsed origin equals the player address's origin or that
 * of the landing now held. Each test builds a PlayerOrigins and asks answers(); ownLoadLanded()
 * comes between, since it can add, replace or drop the one extra origin and so changes later
 * answers. The last test follows the same state through originTexts(), where the landing's return
 * value tells whether the list changed.
 */
#include "bridge/portable/player_origins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

constexpr const char* kPlayer = "https://www.radio.example/player";

TEST(PlayerOrigins, ThePlayersOriginAndTheLandingOfItsOwnLoad) {
  struct Case {
    const char* label;
    const char* landing;  // nullptr: no own load landed yet
    // False when the load passed through plain http on its way. The landing then adds no origin,
    // even if its final address is https.
    bool httpsOnly;
    const char* document;
    bool answered;
  };
  const Case cases[] = {
      {"the player page", nullptr, true, "https://www.radio.example/outra", true},
      {"another origin before any landing", nullptr, true, "https://radio.example/player", false},
      {"redirected from www to the bare domain", "https://radio.example/player", true,
       "https://radio.example/player?x=1", true},
      {"the player's origin stays with a landing", "https://radio.example/player", true,
       "https://www.radio.example/player", true},
      {"a third origin is not the landing", "https://radio.example/player", true, "https://terceiro.example/",
       false},
      {"same host over http is another origin", "https://radio.example/player", true,
       "http://radio.example/player", false},
      {"a landing in plain http widens nothing", "http://radio.example/player", true,
       "http://radio.example/player", false},
      {"a path through plain http widens nothing", "https://radio.example/player", false,
       "https://radio.example/player", false},
      {"an unparsable landing widens nothing", "https://radio example/", true, "https://radio example/",
       false},
      {"an unparsable document is never answered", "https://radio.example/player", true, "about:blank",
       false},
  };
  for (const Case& c : cases) {
    // A new object for each row, because a landing stays in force until the next one and would
    // leak into the following case.
    PlayerOrigins origins(kPlayer);
    if (c.landing) origins.ownLoadLanded(c.landing, c.httpsOnly);
    EXPECT_EQ(origins.answers(c.document), c.answered) << c.label;
  }
}

TEST(PlayerOrigins, ComparedAfterParsingNotAsPrefix) {
  const PlayerOrigins origins("https://www.radiokambrul.com.br/player");
  struct Case {
    const char* document;
    bool answered;
  };
  // Parsing decides these rows: port 443 is the https default and drops out, and host letters
  // compare without case. In the "@" row everything before the sign is user information, so the
  // host is evil.example.
  const Case cases[] = {
      {"https://www.radiokambrul.com.br/player", true},
      {"https://www.radiokambrul.com.br/outra/pagina?x=1#y", true},
      {"https://www.radiokambrul.com.br:443/", true},
      {"https://WWW.RADIOKAMBRUL.COM.BR/", true},
      {"https://www.radiokambrul.com.br.evil.example/player", false},  // prefix match would pass
      {"https://www.radiokambrul.com.br@evil.example/player", false},
      {"http://www.radiokambrul.com.br/player", false},
      {"https://www.radiokambrul.com.br:8443/player", false},
      {"https://radiokambrul.com.br/player", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(origins.answers(c.document), c.answered) << c.document;
  // Opaque origins never match, not even themselves.
  EXPECT_FALSE(PlayerOrigins("about:blank").answers("about:blank"));
}

TEST(PlayerOrigins, ALaterLandingReplacesTheEarlierOne) {
  PlayerOrigins origins(kPlayer);
  origins.ownLoadLanded("https://radio.example/player", true);
  // Checked first, because the refusal after the second landing would prove nothing if this one
  // had never been taken.
  ASSERT_TRUE(origins.answers("https://radio.example/"));
  origins.ownLoadLanded("https://www.radio.example/player", true);  // no redirect this time
  EXPECT_FALSE(origins.answers("https://radio.example/"));
  EXPECT_TRUE(origins.answers(kPlayer));
}

// The list the start-up script's gate compares with location.origin, and
// whether a landing changed it (the gate is then registered again).
TEST(PlayerOrigins, OriginTextsAsDocumentsGiveThemAndWhenTheyChange) {
  // Upper case and the default port must vanish from the text, since location.origin shows
  // neither. The port 8443 further down is not the default and stays.
  PlayerOrigins origins("https://WWW.Radio.Example:443/player");
  EXPECT_EQ(origins.originTexts(), (std::vector<std::string>{"https://www.radio.example"}));
  EXPECT_FALSE(origins.ownLoadLanded("https://www.radio.example/player", true)) << "no redirect";
  EXPECT_TRUE(origins.ownLoadLanded("https://radio.example:8443/player", true));
  EXPECT_EQ(origins.originTexts(),
            (std::vector<std::string>{"https://www.radio.example", "https://radio.example:8443"}));
  EXPECT_FALSE(origins.ownLoadLanded("https://radio.example:8443/outra", true)) << "the same landing";
  // The list shrinks from two origins to one, which also counts as a change and returns true.
  EXPECT_TRUE(origins.ownLoadLanded("http://radio.example/player", false)) << "the landing is dropped";
  EXPECT_EQ(origins.originTexts().size(), 1u);
}

}  // namespace
}  // namespace player
