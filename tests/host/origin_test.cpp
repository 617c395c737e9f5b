#include "bridge/portable/origin.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(ParseOrigin, SchemesHostsAndPorts) {
  struct Case {
    const char* url;
    std::optional<Origin> origin;
  };
  // The host ends at the first slash, backslash, question mark or hash, so an @ after one of these
  // belongs to the rest of the address and does not start a new host.
  const Case cases[] = {
      {"https://www.radiokambrul.com.br/player", Origin{"https", "www.radiokambrul.com.br", 443}},
      {"HTTPS://WWW.RadioKambrul.com.br:443/x?y#z", Origin{"https", "www.radiokambrul.com.br", 443}},
      {"http://127.0.0.1:8080", Origin{"http", "127.0.0.1", 8080}},
      {"http://localhost/", Origin{"http", "localhost", 80}},
      {"http://user:pw@host:81/p", Origin{"http", "host", 81}},
      {"https://[::1]:8443/p", Origin{"https", "[::1]", 8443}},
      {"https://[::1]/p", Origin{"https", "[::1]", 443}},
      {"wss://h", Origin{"wss", "h", 443}},
      {"https://h:/p", Origin{"https", "h", 443}},
      {"https://evil.example\\@good.example/", Origin{"https", "evil.example", 443}},
      {"https://good.example?@evil.example/", Origin{"https", "good.example", 443}},
      {"file:///C:/player.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"https:/h/p", std::nullopt},
      {"https://", std::nullopt},
      {"https://h:65536/", std::nullopt},
      {"https://h:-1/", std::nullopt},
      {"https://h:8x/", std::nullopt},
      {"https://h%2e/", std::nullopt},
      {"https://h o/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"https://[]/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Origin> origin = parseOrigin(c.url);
    EXPECT_EQ(origin.has_value(), c.origin.has_value()) << c.url;
    // Dereferenced only when both hold a value; a mismatch in presence has already been recorded
    // above and the loop goes on to the next row.
    if (origin && c.origin) {
      EXPECT_EQ(*origin, *c.origin) << c.url;
    }
  }
}

}  // namespace
}  // namespace player
