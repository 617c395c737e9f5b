// Identity and paths as the Win32 layer forms them from the real environment.
#include "startup/identity.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/portable/paths.h"

namespace player {
namespace {

class LocalAppDataTest : public ::testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }
};

TEST_F(LocalAppDataTest, InstallPathsFollowTheVariableAtEachCall) {
  struct Case { const wchar_t* value; const char* dir; };
  const Case cases[] = {
      {L"C:\\Users\\ana\\AppData\\Local", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {L"C:\\Users\\ana\\AppData\\Local\\", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {L"C:/Users/ana/AppData/Local", R"(C:\Users\ana\AppData\Local\RadioKAMBRUL)"},
      {L"", "RadioKAMBRUL"},
      {nullptr, "RadioKAMBRUL"},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", c.value);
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
  SetEnvironmentVariableW(L"PLAYER_TEST_EMPTY", L"");
  EXPECT_TRUE(environmentVariableExists("PLAYER_TEST_EMPTY"));
  SetEnvironmentVariableW(L"PLAYER_TEST_EMPTY", nullptr);
  EXPECT_FALSE(environmentVariableExists("PLAYER_TEST_EMPTY"));
  SetEnvironmentVariableW(L"PLAYER_TEST_TEXT", L"R\u00e1dio");
  EXPECT_EQ(environmentVariable("PLAYER_TEST_TEXT"), "Rádio");
}

}  // namespace
}  // namespace player
