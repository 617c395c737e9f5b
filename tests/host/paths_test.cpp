/*
 * Checks the text rules from which the program derives its edition, folders, file names and shell
 * identity. The functions take strings and return strings, so Windows paths can be tested without
 * such folders existing. The rules build on each other: an address selects the edition, the
 * edition names the install folder and executable, and suffixes on those give the temporary, new
 * and old files.
 */
#include "base/portable/paths.h"

#include <gtest/gtest.h>

namespace player {
namespace {

// The development edition is chosen by a case-sensitive search for "//dev." anywhere in the
// address. That is why a match inside the query counts, while DEV in capitals and the longer label
// develop do not.
TEST(EditionName, SubstringRuleOverTheWholeAddress) {
  struct Case {
    const char* url;
    std::string_view edition;
  };
  const Case cases[] = {
      {"https://www.radiokambrul.com.br/player", kProductionEdition},
      {"https://dev.radiokambrul.com.br/player", kDevelopmentEdition},
      {"https://www.radiokambrul.com.br/x?u=https://dev.y", kDevelopmentEdition},  // in the query
      {"https://DEV.radiokambrul.com.br/player", kProductionEdition},              // capitals
      {"http://dev.radiokambrul.com.br/player", kDevelopmentEdition},              // scheme ignored
      {"https://develop.radiokambrul.com.br/player", kProductionEdition},
  };
  for (const Case& c : cases) EXPECT_EQ(editionName(c.url), c.edition) << c.url;
}

TEST(AppUserModelId, OnePerEditionInTheShellsForm) {
  const std::string_view production = appUserModelId(kProductionEdition);
  const std::string_view development = appUserModelId(kDevelopmentEdition);
  // Windows groups taskbar buttons by this id, so equal ids would merge the windows of both
  // editions.
  EXPECT_NE(production, development) << "the editions run side by side and must not share a taskbar group";
  for (std::string_view id : {production, development}) {
    // The shell's rules: at most 128 characters, no spaces, Company.Product[.SubProduct].
    EXPECT_LE(id.size(), 128u) << id;
    EXPECT_EQ(id.find(' '), std::string_view::npos) << id;
    EXPECT_NE(id.find('.'), std::string_view::npos) << id;
  }
}

// Joining also cleans the result: slashes turn into backslashes, doubled separators collapse and
// dot elements are resolved. An empty first part adds no separator, which would otherwise make the
// result start at the root.
TEST(JoinPath, WindowsRules) {
  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  };
  const Case cases[] = {
      {R"(C:\Users\ana\AppData\Local)", "RadioKAMBRUL", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {R"(C:\Users\ana\AppData\Local\)", "RadioKAMBRUL", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"C:/Users/ana/AppData/Local", "RadioKAMBRUL", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"C:/Users/ana/AppData/Local/", "RadioKAMBRUL", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {R"(C:\Users\\ana\.\AppData\x\..\Local)", "RadioKAMBRUL", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"", "RadioKAMBRUL", "RadioKAMBRUL"},
      {"C:", "RadioKAMBRUL", "C:RadioKAMBRUL"},  // drive-relative, no backslash
      {R"(\\srv\perfis\ana)", "RadioKAMBRUL", R"(\\srv\perfis\ana\RadioKAMBRUL)"},
      {R"(C:\)", "..", R"(C:\)"},
      {"a", R"(..\..\b)", R"(..\b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.first, c.second), c.joined) << c.first;
}

TEST(CleanPath, DropsTrailingSeparatorAndDotElements) {
  EXPECT_EQ(cleanPath(R"(C:\A\B\)"), R"(C:\A\B)");
  EXPECT_EQ(cleanPath(R"(C:/A//./B/.)"), R"(C:\A\B)");
  // A leading dot element disappears completely, which leaves a relative name without a prefix.
  EXPECT_EQ(cleanPath(R"(.\x)"), "x");
  EXPECT_EQ(cleanPath(""), "");
}

// An empty result tells a caller that walks upwards to stop. For a network path the server and
// share together are the root, so the walk ends one level below \\srv\perfis.
TEST(ParentFolder, StopsAtTheVolumeAndItsRoot) {
  struct Case {
    const char* path;
    const char* parent;  // "" when there is no folder above to make
  };
  const Case cases[] = {
      {R"(C:\Users\ana\AppData)", R"(C:\Users\ana)"},
      {"C:/Users/ana/", R"(C:\Users)"},
      {R"(C:\Users\ana\..\bia\x)", R"(C:\Users\bia)"},
      {R"(C:\Users)", ""},  // C:\ is the root
      {"C:", ""},
      {R"(C:x\y)", "C:x"},  // drive-relative
      {R"(\\srv\perfis\ana\RadioKAMBRUL)", R"(\\srv\perfis\ana)"},
      {R"(\\srv\perfis\ana)", ""},  // \\srv\perfis is the root of the share
      {R"(\\srv\perfis)", ""},
      {R"(\\srv)", ""},
      {R"(\Users\ana)", R"(\Users)"},
      {R"(\Users)", ""},
      {R"(a\b)", "a"},
      {"a", ""},
      {"", ""},
  };
  // The path is cleaned before its last element is cut: C:\Users\ana\..\bia\x first becomes
  // C:\Users\bia\x, and its parent is then C:\Users\bia.
  for (const Case& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
}

TEST(InstallPaths, FromLocalAppData) {
  const std::string local = R"(C:\Users\ana\AppData\Local)";
  EXPECT_EQ(installDirFor(local, "RadioKAMBRUL"), local + R"(\RadioKAMBRUL)");
  // The edition name is used twice, as the folder and as the file name before .exe, so two
  // editions never share an executable path.
  EXPECT_EQ(installedExeFor(local, "RadioKAMBRUL"), local + R"(\RadioKAMBRUL\RadioKAMBRUL.exe)");
  EXPECT_EQ(installedExeFor(local, "RadioKAMBRUL-teste"),
            local + R"(\RadioKAMBRUL-teste\RadioKAMBRUL-teste.exe)");
  // Unset: relative to the current folder.
  EXPECT_EQ(installDirFor("", "RadioKAMBRUL"), "RadioKAMBRUL");
  EXPECT_EQ(installedExeFor("", "RadioKAMBRUL"), R"(RadioKAMBRUL\RadioKAMBRUL.exe)");
  // The data folder lies inside the install folder and is derived from it, so it stays relative
  // when that is.
  EXPECT_EQ(userDataDirFor(installDirFor("", "RadioKAMBRUL")), R"(RadioKAMBRUL\dados)");
}

// The suffix follows the existing extension instead of replacing it: player.exe becomes
// player.exe.novo in the same folder, which keeps the variants side by side and distinct.
TEST(DerivedNames, SuffixesAppendToTheWholeFileName) {
  EXPECT_EQ(guardName("RadioKAMBRUL"), R"(Local\RadioKAMBRUL)");
  EXPECT_EQ(copyTemporaryFor(R"(C:\p\RadioKAMBRUL.exe)"), R"(C:\p\RadioKAMBRUL.exe.tmp)");
  EXPECT_EQ(newBuildFileFor(R"(D:\x\player.exe)"), R"(D:\x\player.exe.novo)");
  EXPECT_EQ(oldBuildFileFor(R"(D:\x\player.exe)"), R"(D:\x\player.exe.velho)");
  EXPECT_EQ(shortcutFileName("Rádio KAMBRUL"), "Rádio KAMBRUL.lnk");
  // The separator is a middle dot written as its UTF-8 bytes, with one space on each side.
  EXPECT_EQ(nowPlayingCaption("Rádio KAMBRUL", "Canção"), "Rádio KAMBRUL \xC2\xB7 Canção");
}

}  // namespace
}  // namespace player
