/*
 * Checks how a browser process's command line is read: which switches it holds, which of a wanted
 * list are missing, and which folder it names for its data. All of it is text work on one sample
 * line and a few short ones, with no process started. isInside then tells whether such a folder
 * lies below another one.
 */
#include "smoke/portable/browser_command_line.h"

#include <gtest/gtest.h>

namespace smoke {
namespace {

// A browser process's command line as the runtime starts it (shortened).
constexpr char kBrowser[] =
    "\"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.86\\msedgewebview2.exe\" "
    "--embedded-browser-webview=1 --webview-exe-name=RadioKAMBRUL-teste.exe "
    "--user-data-dir=\"C:\\Users\\Ouvinte\\AppData\\Local\\RadioKAMBRUL-teste\\dados-da-"
    "variavel\\EBWebView\" "
    "--noerrdialogs --autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
    "--kambrul-smoke-user-setting-not --mojo-named-platform-channel-pipe=1234.5678";

TEST(BrowserCommandLine, SwitchesAreWholeWords) {
  struct Case {
    const char* option;
    bool held;
  };
  // The sample holds --kambrul-smoke-user-setting only as the beginning of a longer switch, and
  // --disable-background likewise, so a plain substring search would wrongly find both.
  for (const Case& c :
       {Case{"--autoplay-policy=no-user-gesture-required", true},
        Case{"--disable-background-timer-throttling", true}, Case{"--noerrdialogs", true},
        // A part of another switch's name, or of a value, is not the switch.
        Case{"--kambrul-smoke-user-setting", false}, Case{"--disable-background", false},
        Case{"RadioKAMBRUL-teste.exe", false}, Case{"--disable-renderer-backgrounding", false}}) {
    EXPECT_EQ(hasSwitch(kBrowser, c.option), c.held) << c.option;
  }
  EXPECT_EQ(missingSwitches(kBrowser, {"--noerrdialogs", "--disable-renderer-backgrounding"}),
            std::vector<std::string>{"--disable-renderer-backgrounding"});
}

TEST(BrowserCommandLine, UserDataFolderQuotedOrNot) {
  EXPECT_EQ(userDataDir(kBrowser),
            "C:\\Users\\Ouvinte\\AppData\\Local\\RadioKAMBRUL-teste\\dados-da-variavel\\EBWebView");
  EXPECT_EQ(userDataDir("msedgewebview2.exe --user-data-dir=C:\\dados\\EBWebView --noerrdialogs"),
            "C:\\dados\\EBWebView");
  // The switch sought starts with two hyphens, and here user-data-dir= follows just one, inside
  // another name.
  EXPECT_EQ(userDataDir("msedgewebview2.exe --other-user-data-dir=C:\\x"), std::nullopt);
  EXPECT_EQ(userDataDir("msedgewebview2.exe --noerrdialogs"), std::nullopt);
}

TEST(BrowserCommandLine, InsideAFolder) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // Letter case, the kind of slash and a trailing backslash don't matter. A folder isn't inside
  // itself, and an empty folder holds nothing.
  for (const Case& c :
       {Case{"C:\\Users\\A\\dados-da-politica\\EBWebView", "c:\\users\\a\\DADOS-DA-POLITICA", true},
        Case{"C:/Users/A/dados/EBWebView", "C:\\Users\\A\\dados\\", true},
        // A sibling whose name only begins the same is not inside.
        Case{"C:\\Users\\A\\dados-da-variavel\\EBWebView", "C:\\Users\\A\\dados", false},
        Case{"C:\\Users\\A\\dados", "C:\\Users\\A\\dados", false},
        Case{"C:\\Users\\A\\dados\\EBWebView", "", false}}) {
    EXPECT_EQ(isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace smoke
