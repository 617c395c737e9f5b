/*
 * Checks which update addresses and program versions are accepted, and the exact wording of the
 * errors. The tables pair an input with the error text expected, so a case pins both the decision
 * and its reason. Address checks run in two stages, a plain text rule and then a parse, and each
 * stage has its own kind of message. Version checks look at the edition before the numbers.
 */
#include "update/portable/self_update_rules.h"

#include <gtest/gtest.h>

#include "update/portable/update_texts.h"

namespace player {
namespace {

TEST(UpdateAddress, CheckedAndParsedOnce) {
  const std::string invalid(kInvalidAddressText);
  struct Case {
    const char* address;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"https://h/p.exe", ""},
      {"https://h/dir/RadioKAMBRUL.exe?v=2&x=.zip", ""},
      {"https://h/p.exe?", ""},           // bare "?"
      {"https://h/p.exe?#frag", ""},      // anything after the "?"
      {"https://.exe", ""},               // nothing else is looked at
      {"https://h/p.exe#frag", invalid},  // fragment not stripped
      {"https://h/p.EXE", invalid},
      {"HTTPS://h/p.exe", invalid},
      {"http://h/p.exe", invalid},
      {"https://h/p.zip?f=a.exe", invalid},  // .exe only in the query
      {"https://h/p.exe/", invalid},
      {"https://h/p.ex", invalid},
      {"https:/", invalid},
      {"", invalid},
      {" https://h/p.exe", invalid},  // not trimmed
      // The page's rule holds, but the address does not parse: the client's form.
      {"https://h:99999/p.exe", "parse \"https://h:99999/p.exe\": invalid port \":99999\" after host"},
      {"https://h h/p.exe", "parse \"https://h h/p.exe\": invalid character \" \" in host name"},
  };
  for (const Case& c : cases) {
    auto url = parseUpdateAddress(c.address);
    if (c.error.empty()) {
      ASSERT_TRUE(url.ok()) << c.address << ": " << url.error().text;
      // The address must be kept character for character, query included, not rebuilt from its
      // parsed pieces.
      EXPECT_EQ(url.value().written, c.address);
      EXPECT_EQ(url.value().scheme, "https") << c.address;
    } else {
      ASSERT_FALSE(url.ok()) << c.address;
      EXPECT_EQ(url.error().text, c.error) << c.address;
    }
  }
}

TEST(UpdateErrors, TextForms) {
  EXPECT_EQ(downloadStatusError(404), "download 404");
  EXPECT_EQ(downloadStatusError(206), "download 206");
  EXPECT_EQ(requestError("Get", "https://h/p.exe", "connection refused"),
            "Get \"https://h/p.exe\": connection refused");
  EXPECT_EQ(requestError("parse", "https://h:x/p.exe", "invalid port"),
            "parse \"https://h:x/p.exe\": invalid port");
  EXPECT_EQ(openError(R"(C:\a\p.exe.novo)", "Access denied."), R"(open C:\a\p.exe.novo: Access denied.)");
  EXPECT_EQ(renameError(R"(C:\a\p.exe)", R"(C:\a\p.exe.velho)", "Sharing violation."),
            R"(rename C:\a\p.exe C:\a\p.exe.velho: Sharing violation.)");
}

TEST(NewBuildOfASignedRelease, OnlyNewerAndOfTheSameEdition) {
  const ProgramVersion running{{7, 0, 2, 0}, "RadioKAMBRUL"};
  struct Case {
    std::optional<ProgramVersion> incoming;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {ProgramVersion{{7, 0, 3, 0}, "RadioKAMBRUL"}, ""},
      {ProgramVersion{{7, 0, 2, 1}, "RadioKAMBRUL"}, ""},
      {ProgramVersion{{8, 0, 0, 0}, "RadioKAMBRUL"}, ""},
      {ProgramVersion{{7, 0, 2, 0}, "RadioKAMBRUL"}, kSameVersionText},
      {ProgramVersion{{7, 0, 1, 9}, "RadioKAMBRUL"}, kOlderVersionText},
      {ProgramVersion{{6, 9, 65535, 65535}, "RadioKAMBRUL"}, kOlderVersionText},
      // Numbers compare as numbers, most significant first.
      {ProgramVersion{{7, 0, 10, 0}, "RadioKAMBRUL"}, ""},
      {ProgramVersion{{7, 1, 0, 0}, "RadioKAMBRUL"}, ""},
      // The edition first: a newer development build is still refused.
      {ProgramVersion{{9, 0, 0, 0}, "RadioKAMBRUL-teste"}, kOtherEditionText},
      {ProgramVersion{{1, 0, 0, 0}, "RadioKAMBRUL-teste"}, kOtherEditionText},
      {ProgramVersion{{9, 0, 0, 0}, "radiokambrul"}, kOtherEditionText},
      {ProgramVersion{{9, 0, 0, 0}, ""}, kOtherEditionText},
      {std::nullopt, kNoVersionText},
  };
  for (const Case& c : cases) {
    std::string label = c.incoming ? c.incoming->edition : "none";
    if (c.incoming) {
      for (std::uint16_t part : c.incoming->number) label += " " + std::to_string(part);
    }
    MaybeError error = checkNewerOfSameEdition(running, c.incoming);
    // No error is turned into empty text, so accepted and refused cases share one comparison.
    EXPECT_EQ(error ? error->text : "", c.error) << label;
  }
  // Nothing to compare with: refused, never waved through.
  MaybeError unknown = checkNewerOfSameEdition(std::nullopt, running);
  // Stops here if no error came back, since the next line dereferences it.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->text, kNoInstalledVersionText);
}

}  // namespace
}  // namespace player
