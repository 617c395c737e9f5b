// Identity and paths as the Win32 layer forms them from the real environment.
#include "base/identity.h"
#include "base/environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/portable/paths.h"
#include "support/scoped_environment.h"

namespace player {
namespace {

// Changes real environment variables and checks that the install paths and the variable readers
// follow them, with the running program's own path checked by its file name. The paths are asked
// for anew after each change.
TEST(LocalAppData, InstallPathsFollowTheVariableAtEachCall) {
  struct Case {
    const char* value;
    const char* dir;
  };
  // A trailing backslash is not doubled, forward slashes turn into backslashes, and an empty or
  // unset variable leaves a relative folder.
  const Case cases[] = {
      {"C:\\Users\\ana\\AppData\\Local", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"C:\\Users\\ana\\AppData\\Local\\", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"C:/Users/ana/AppData/Local", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {"", "RadioKAMBRUL"},
      {nullptr, "RadioKAMBRUL"},
  };
  testing::ScopedEnvironment environment;
  for (const Case& c : cases) {
    if (c.value)
      environment.set("LOCALAPPDATA", c.value);
    else
      environment.unset("LOCALAPPDATA");
    // The first three rows expect the same folder, so a value kept from the first call would only
    // fail at the fourth.
    EXPECT_EQ(installDir(), c.dir);
    EXPECT_EQ(installedExe(), std::string(c.dir) + R"(\RadioKAMBRUL.exe)");
  }
}

TEST(RunningExePath, IsTheImageThatRuns) {
  Result<std::string> path = runningExePath();
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path.value().find("identity_test.exe"), std::string::npos) << path.value();
}

TEST(EnvironmentVariables, EmptyIsNotUnset) {
  testing::ScopedEnvironment environment;
  environment.set("PLAYER_TEST_EMPTY", "");
  // GetEnvironmentVariableW returns 0 for an empty variable as for a missing one; only the last
  // error tells them apart.
  EXPECT_TRUE(environmentVariableExists("PLAYER_TEST_EMPTY"));
  environment.unset("PLAYER_TEST_EMPTY");
  EXPECT_FALSE(environmentVariableExists("PLAYER_TEST_EMPTY"));
  // The literal is split because a hex escape takes every hex digit after it: the d of "dio" would
  // join \xA1.
  environment.set("PLAYER_TEST_TEXT",
                  "R\xC3\xA1"
                  "dio");
  EXPECT_EQ(environmentVariable("PLAYER_TEST_TEXT"), "Rádio");
}

}  // namespace
}  // namespace player
