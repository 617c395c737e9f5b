// The token's elevation and the removal of the runtime's variables, against
// the real token and environment block.
#include "window/webview2/elevation.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "support/scoped_environment.h"

namespace {

using player::environmentVariableExists;

// Read independently through the elevation type: a full token is the
// elevated one (Wine gives every process that one, with the limited token
// linked to it).
TEST(Elevation, ReadMatchesTheTokensElevationType) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size);
  CloseHandle(token);
  ASSERT_TRUE(read);
  EXPECT_EQ(webview2::processIsElevated(), type == TokenElevationTypeFull);
}

TEST(Elevation, RemovesTheRuntimesVariablesInAnyCaseAndNoOthers) {
  player::testing::ScopedEnvironment environment;
  const char* runtimes[] = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "webview2_user_data_folder",
                            "WebView2_Release_Channels", "COREWEBVIEW2_MAX_INSTANCES"};
  const char* others[] = {"MY_WEBVIEW2_FOLDER", "WEBVIEW2", "PLAYER_TEST_KEPT"};
  for (const char* name : runtimes) environment.set(name, "C:\\Somewhere");
  for (const char* name : others) environment.set(name, "C:\\Kept");
  webview2::removeRuntimeEnvironmentVariables();
  for (const char* name : runtimes) EXPECT_FALSE(environmentVariableExists(name)) << name;
  for (const char* name : others) EXPECT_TRUE(environmentVariableExists(name)) << name;
  EXPECT_TRUE(environmentVariableExists("PATH"));
}

}  // namespace
