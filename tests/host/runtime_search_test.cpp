#include "window/portable/runtime_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using player::RuntimeProbe;

constexpr std::string_view kStable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::string_view kBeta = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr std::string_view kDev = "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr std::string_view kCanary = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A fake system: environment, policy, registered folders and files on disk.
struct FakeSystem {
  std::map<std::string, std::string, std::less<>> environment;
  std::map<std::string, std::string, std::less<>> policy;
  std::map<std::string, std::vector<std::string>, std::less<>> registered;
  std::set<std::string, std::less<>> files;

  void install(std::string_view channel, const std::string& folder) {
    registered[std::string(channel)].push_back(folder);
    files.insert(folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }

  RuntimeProbe probe() const {
    RuntimeProbe p;
    p.environment = [this](std::string_view name) -> std::optional<std::string> {
      auto it = environment.find(name);
      return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    p.policy = [this](std::string_view setting, bool) -> std::optional<std::string> {
      auto it = policy.find(setting);
      return it == policy.end() ? std::nullopt : std::optional(it->second);
    };
    p.registeredFolders = [this](std::string_view channel) {
      auto it = registered.find(channel);
      return it == registered.end() ? std::vector<std::string>{} : it->second;
    };
    p.fileExists = [this](const std::string& path) { return files.count(path) > 0; };
    p.exeFolder = "C:\\Apps\\Radio";
    return p;
  }
};

TEST(RuntimeVersion, ParsesTheFoldersLastComponent) {
  struct Case {
    const char* folder;
    std::optional<player::RuntimeVersion> version;
  } cases[] = {
      {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146",
       player::RuntimeVersion{131, 0, 2903, 146}},
      {"C:\\x\\86.0.616.0\\", player::RuntimeVersion{86, 0, 616, 0}},
      {"C:/x/120.1.2.3", player::RuntimeVersion{120, 1, 2, 3}},
      {"120.1.2.3", player::RuntimeVersion{120, 1, 2, 3}},
      {"C:\\x\\120.1.2", std::nullopt},
      {"C:\\x\\120.1.2.3.4", std::nullopt},
      {"C:\\x\\120.1..3", std::nullopt},
      {"C:\\x\\120.1.2.3a", std::nullopt},
      {"C:\\x\\Application", std::nullopt},
      {"C:\\x\\-1.0.0.0", std::nullopt},
      {"C:\\x\\1234567890.0.0.0", std::nullopt},  // too long to be a version part
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(player::parseRuntimeVersion(c.folder), c.version) << c.folder;
}

TEST(RuntimeSearch, ClientDllIsUnderTheVersionedFolder) {
  EXPECT_EQ(player::runtimeClientDll("C:\\R\\120.0.0.1"),
            "C:\\R\\120.0.0.1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(player::runtimeClientDll("C:\\R\\120.0.0.1\\"),
            "C:\\R\\120.0.0.1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(RuntimeSearch, ChannelOrderFollowsTheOverrides) {
  struct Case {
    const char* label;
    std::map<std::string, std::string, std::less<>> environment, policy;
    std::vector<std::string_view> order;
  } cases[] = {
      {"default", {}, {}, {kStable, kBeta, kDev, kCanary}},
      {"search kind 1", {{"WEBVIEW2_CHANNEL_SEARCH_KIND", "1"}}, {}, {kCanary, kDev, kBeta, kStable}},
      {"old preference 1",
       {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}},
       {},
       {kCanary, kDev, kBeta, kStable}},
      {"preference 0", {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0"}}, {}, {kStable, kBeta, kDev, kCanary}},
      {"policy search kind", {}, {{"ChannelSearchKind", "1"}}, {kCanary, kDev, kBeta, kStable}},
      {"channel list", {{"WEBVIEW2_RELEASE_CHANNELS", "2,0"}}, {}, {kStable, kDev}},
      {"channel list reversed",
       {{"WEBVIEW2_RELEASE_CHANNELS", "0, 3"}, {"WEBVIEW2_CHANNEL_SEARCH_KIND", "1"}},
       {},
       {kCanary, kStable}},
      {"invalid entries count as stable", {{"WEBVIEW2_RELEASE_CHANNELS", "9,x,1"}}, {}, {kStable, kBeta}},
  };
  for (auto& c : cases) {
    FakeSystem system;
    system.environment = c.environment;
    system.policy = c.policy;
    EXPECT_EQ(player::channelSearchOrder(system.probe()), c.order) << c.label;
  }
}

TEST(RuntimeSearch, FirstUsableRegisteredFolderWins) {
  FakeSystem system;
  system.registered[std::string(kStable)] = {"C:\\Old\\85.0.1.0", "C:\\NoDll\\120.0.0.0"};
  system.files.insert("C:\\Old\\85.0.1.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  system.install(kStable, "C:\\Bad\\not-a-version");
  system.install(kBeta, "C:\\Beta\\121.0.0.0");
  system.install(kDev, "C:\\Dev\\122.0.0.0");
  auto choice = player::findRuntime(system.probe(), "C:\\Users\\u\\dados");
  ASSERT_TRUE(choice.ok()) << choice.error().text;
  EXPECT_EQ(choice.value().clientDll, "C:\\Beta\\121.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(choice.value().runtimeKind, player::RuntimeKind::installed);
  EXPECT_EQ(choice.value().userDataFolder, "C:\\Users\\u\\dados");
}

TEST(RuntimeSearch, OnlyFullPathsAreLoaded) {
  FakeSystem system;
  system.install(kStable, "EdgeWebView\\120.0.0.0");  // would resolve against the current folder
  system.install(kStable, "C:120.0.0.1");
  EXPECT_FALSE(player::findRuntime(system.probe(), "").ok());
  system.install(kBeta, "\\\\server\\share\\121.0.0.0");
  auto choice = player::findRuntime(system.probe(), "");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choice.value().clientDll,
            "\\\\server\\share\\121.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  system.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "Runtime";
  RuntimeProbe probe = system.probe();
  probe.exeFolder = "";  // the program's own folder unknown: a relative folder stays relative
  system.files.insert("Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(player::findRuntime(probe, "").ok());
}

TEST(RuntimeSearch, MinimumVersionIsInclusive) {
  FakeSystem system;
  system.install(kStable, "C:\\R\\86.0.615.99");
  system.install(kStable, "C:\\R\\86.0.616.0");
  auto choice = player::findRuntime(system.probe(), "");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choice.value().clientDll, "C:\\R\\86.0.616.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(RuntimeSearch, NothingUsableIsAnError) {
  FakeSystem system;
  EXPECT_FALSE(player::findRuntime(system.probe(), "").ok());
  system.registered[std::string(kStable)] = {"C:\\R\\120.0.0.0"};  // registered, DLL gone
  EXPECT_FALSE(player::findRuntime(system.probe(), "").ok());
}

TEST(RuntimeSearch, FixedVersionFolderOverridesTheRegistry) {
  FakeSystem system;
  system.install(kStable, "C:\\R\\120.0.0.0");
  system.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "Runtime";
  system.files.insert("C:\\Apps\\Radio\\Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  auto choice = player::findRuntime(system.probe(), "D");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choice.value().clientDll, "C:\\Apps\\Radio\\Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(choice.value().runtimeKind, player::RuntimeKind::fixedVersion);

  system.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "D:\\Missing";
  EXPECT_FALSE(player::findRuntime(system.probe(), "D").ok()) << "a missing fixed runtime is not replaced";

  system.environment.clear();
  system.policy["BrowserExecutableFolder"] = "C:\\Program Files\\Microsoft\\Edge\\Application\\120.0.0.0";
  system.files.insert(
      "C:\\Program "
      "Files\\Microsoft\\Edge\\Application\\120.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(player::findRuntime(system.probe(), "D").ok()) << "the Edge browser cannot back the control";
}

TEST(RuntimeSearch, UserDataFolderOverrideEnvironmentBeforePolicy) {
  FakeSystem system;
  system.install(kStable, "C:\\R\\120.0.0.0");
  system.policy["UserDataFolder"] = "C:\\Policy";
  EXPECT_EQ(player::findRuntime(system.probe(), "C:\\Mine").value().userDataFolder, "C:\\Policy");
  system.environment["WEBVIEW2_USER_DATA_FOLDER"] = "C:\\Env";
  EXPECT_EQ(player::findRuntime(system.probe(), "C:\\Mine").value().userDataFolder, "C:\\Env");
  system.environment["WEBVIEW2_USER_DATA_FOLDER"] = "";  // empty counts as unset
  EXPECT_EQ(player::findRuntime(system.probe(), "C:\\Mine").value().userDataFolder, "C:\\Policy");
}

}  // namespace
