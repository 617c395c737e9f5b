#include "smoke/portable/media_session_report.h"

#include <gtest/gtest.h>

namespace smoke {
namespace {

constexpr char kId[] = "RadioKAMBRUL.Player.Teste";
constexpr char kName[] = "Rádio KAMBRUL Teste";

// The script's lines as Windows PowerShell writes them (CRLF), and the odd
// line that is not one of its facts.
TEST(MediaSessionReport, ReadsEveryFactAndPassesOverOtherLines) {
  const MediaSessionReport report = readMediaSessionReport(
      "session\tMicrosoft.ZuneMusic\r\nsession\tRadioKAMBRUL.Player.Teste\r\n"
      "WARNING: something PowerShell said\r\ncurrent\t\r\n"
      "unresolved\tapp info: Element not found.\r\nname-start\tRádio KAMBRUL Teste\r\n"
      "name-registry\tRádio\tKAMBRUL\n");
  EXPECT_FALSE(report.whole);  // cut short before its last line
  EXPECT_EQ(report.sessions, (std::vector<std::string>{"Microsoft.ZuneMusic", kId}));
  EXPECT_EQ(report.current, "");
  EXPECT_EQ(report.unresolved, std::vector<std::string>{"app info: Element not found."});
  ASSERT_EQ(report.names.size(), 2u);
  EXPECT_EQ(report.names[0], (std::pair<std::string, std::string>{"Start menu", kName}));
  // Only the first tab splits: the rest is the value's.
  EXPECT_EQ(report.names[1].second, "Rádio\tKAMBRUL");
  EXPECT_TRUE(report.unavailable.empty());
  EXPECT_TRUE(readMediaSessionReport("current\t\r\ndone\t\r\n").whole);
}

// What each kind of output proves. Only a session under the player's id,
// named as the edition wherever Windows names it and by Windows itself
// somewhere other than the program's own registry value, is proven; a
// computer where no session shows proves nothing either way.
TEST(MediaSessionReport, Verdicts) {
  struct Case {
    const char* output;
    MediaSessionVerdict::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"unavailable\tClass not registered\n", MediaSessionVerdict::notShown,
       "Windows' media session manager cannot be reached here: Class not registered"},
      {"current\t\nunresolved\tStart menu: no entry with this id\n", MediaSessionVerdict::notShown,
       "Windows lists no media session at all while the page plays (no audio device, or the browser "
       "registered "
       "no media for the page): nothing shows whose the session is"},
      // The browser's own session, not the player's: the "Unknown app" case.
      {"session\tmsedgewebview2.exe\ncurrent\tmsedgewebview2.exe\nname-start\tRádio KAMBRUL Teste\n",
       MediaSessionVerdict::wrong,
       "no media session carries RadioKAMBRUL.Player.Teste; Windows lists msedgewebview2.exe"},
      // The other edition's id is not this one's.
      {"session\tRadioKAMBRUL.Player\n", MediaSessionVerdict::wrong,
       "no media session carries RadioKAMBRUL.Player.Teste; Windows lists RadioKAMBRUL.Player"},
      {"session\tRadioKAMBRUL.Player.Teste\ncurrent\tRadioKAMBRUL.Player.Teste\n"
       "name-start\tRádio KAMBRUL Teste\nname-registry\tRádio KAMBRUL\n",
       MediaSessionVerdict::wrong,
       "the session carries RadioKAMBRUL.Player.Teste, but the registry names it \"Rádio KAMBRUL\", not "
       "\"Rádio KAMBRUL Teste\""},
      {"session\tOther.App\nsession\tRadioKAMBRUL.Player.Teste\ncurrent\tOther.App\n"
       "name-appinfo\tRádio KAMBRUL Teste\nname-start\tRádio KAMBRUL Teste\n",
       MediaSessionVerdict::proven,
       "a media session carries RadioKAMBRUL.Player.Teste (the current one is Other.App); Windows names it "
       "\"Rádio KAMBRUL Teste\" (app info, Start menu)"},
      {"session\tRadioKAMBRUL.Player.Teste\ncurrent\tRadioKAMBRUL.Player.Teste\n"
       "unresolved\tapp info: Element not found.\nname-start\tRádio KAMBRUL Teste\n"
       "name-registry\tRádio KAMBRUL Teste\n",
       MediaSessionVerdict::proven,
       "a media session carries RadioKAMBRUL.Player.Teste (the current one); Windows names it \"Rádio "
       "KAMBRUL "
       "Teste\" (Start menu; the registry agrees)"},
      // The session is the player's, but no name of Windows' own: the value
      // the program wrote proves nothing of what the overlay shows.
      {"session\tRadioKAMBRUL.Player.Teste\ncurrent\tRadioKAMBRUL.Player.Teste\n"
       "unresolved\tapp info: Element not found.\nunresolved\tStart menu: no entry with this id\n"
       "name-registry\tRádio KAMBRUL Teste\n",
       MediaSessionVerdict::notShown,
       "a media session carries RadioKAMBRUL.Player.Teste (the current one), but Windows resolves no name "
       "for "
       "it of its own (app info: Element not found., Start menu: no entry with this id); only the registry's "
       "DisplayName, which the program wrote itself, names it \"Rádio KAMBRUL Teste\": not proven that the "
       "media controls name the station"},
      {"session\tRadioKAMBRUL.Player.Teste\ncurrent\tRadioKAMBRUL.Player.Teste\n"
       "unresolved\tapp info: Element not found.\nunresolved\tStart menu: no entry with this id\n"
       "unresolved\tregistry: no DisplayName\n",
       MediaSessionVerdict::notShown,
       "a media session carries RadioKAMBRUL.Player.Teste (the current one), but Windows resolves no name "
       "for "
       "it of its own (app info: Element not found., Start menu: no entry with this id, registry: no "
       "DisplayName): not proven that the media controls name the station"},
  };
  for (const Case& c : cases) {
    const MediaSessionVerdict verdict = judgeMediaSessions(readMediaSessionReport(c.output), kId, kName);
    EXPECT_EQ(verdict.kind, c.kind) << c.output;
    EXPECT_EQ(verdict.text, c.text) << c.output;
  }
}

}  // namespace
}  // namespace smoke
