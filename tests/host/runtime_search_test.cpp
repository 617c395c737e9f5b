/*
 * Checks how a WebView2 runtime is chosen, from version parsing and channel order to the client
 * DLL and the user-data folder, without reading the real registry, environment or disk. FakeSystem
 * keeps all of that in memory, and its probe() wraps the tables in the callbacks that
 * channelSearchOrder and findRuntime query. A test fills the tables, takes a probe and compares
 * the choice. A folder's registration and its DLL on disk are separate entries, so a test can
 * supply one without the other to show why a candidate is skipped.
 */
#include "window/portable/runtime_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using player::RuntimeProbe;
using player::SettingScope;

// These are the keys of the registration tables. They stand in default search order, and their
// positions 0 to 3 are the numbers a channel list uses: "2,0" selects kStable and kDev.
constexpr std::string_view kStable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::string_view kBeta = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr std::string_view kDev = "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr std::string_view kCanary = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A fake system: environment, policy, registered folders (machine and user)
// and files on disk.
struct FakeSystem {
  using Values = std::map<std::string, std::string, std::less<>>;
  using Folders = std::map<std::string, std::vector<std::string>, std::less<>>;
  // Names match exactly, case included. The std::less<> comparator lets the callbacks look up a
  // string_view without building a string first.
  Values environment;
  // The first table is the machine's policy and the second the user's; probe() picks between them
  // by scope.
  Values policy, userPolicy;
  // A channel can hold several folders, and their order in the vector is the order in which the
  // search is offered them.
  Folders registered, userRegistered;
  // Whole paths compared as plain strings, with no folding of case or slashes, so an entry must be
  // spelled exactly as the search builds it.
  std::set<std::string, std::less<>> files;
  bool elevated = false;

  // Makes a folder fully usable by adding both the registration and the DLL. Pass the folder
  // without a trailing backslash, or the file entry gets a doubled one and no longer matches the
  // path the search asks for. A test that wants a registration without its DLL writes to the table
  // directly.
  void install(std::string_view channel, const std::string& folder) {
    registered[std::string(channel)].push_back(folder);
    files.insert(folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
  void installForUser(std::string_view channel, const std::string& folder) {
    userRegistered[std::string(channel)].push_back(folder);
    files.insert(folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }

  // The callbacks capture this, so the FakeSystem must outlive the probe, and table changes made
  // after the call still show through it. The elevated flag is copied instead and must be set
  // beforehand.
  RuntimeProbe probe() const {
    RuntimeProbe p;
    p.environment = [this](std::string_view name) -> std::optional<std::string> {
      auto it = environment.find(name);
      // A variable set to an empty string comes back as present but empty, not as nullopt, so
      // treating it as unset is left to the code under test.
      return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    // The unnamed bool is ignored: the fake answers the same whatever the caller passes there.
    p.policy = [this](SettingScope scope, std::string_view setting, bool) -> std::optional<std::string> {
      const Values& values = scope == SettingScope::machine ? policy : userPolicy;
      auto it = values.find(setting);
      return it == values.end() ? std::nullopt : std::optional(it->second);
    };
    // The machine's registrations before the user's, as the loader reads them.
    p.registeredFolders = [this](std::string_view channel) {
      std::vector<std::string> found;
      for (const Folders* folders : {&registered, &userRegistered}) {
        // Uses find because the tables are const here, and so that a channel without registrations
        // simply adds nothing; the result may be empty.
        auto it = folders->find(channel);
        if (it != folders->end()) found.insert(found.end(), it->second.begin(), it->second.end());
      }
      return found;
    };
    p.fileExists = [this](const std::string& path) { return files.count(path) > 0; };
    // Base for a relative fixed-version folder: "Runtime" becomes C:\Apps\Radio\Runtime.
    p.exeFolder = "C:\\Apps\\Radio";
    p.elevated = elevated;
    return p;
  }
};

// A version is exactly four numeric parts in the last path component, after either kind of slash,
// with one trailing backslash tolerated. Three parts, five parts, an empty part, a sign or a
// trailing letter each give nullopt rather than a partial version.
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
  // A trailing backslash on the folder must not be doubled, since the path is later compared as
  // text.
  EXPECT_EQ(player::runtimeClientDll("C:\\R\\120.0.0.1\\"),
            "C:\\R\\120.0.0.1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

// A channel list only filters; the direction comes from the search kind or preference. So "2,0"
// still yields stable before dev, and "0, 3" with search kind 1 yields canary before stable. In
// "9,x,1" both bad entries turn into stable, which nevertheless appears once, followed by beta for
// the 1.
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
  // Assigned directly instead of through install(), so the second folder has no DLL. The first
  // gets its file on the next line, which leaves its version as the reason it is refused.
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

// A relative path depends on the process's current folder, so a registration or override that
// stays relative must be refused even when its file entry exists.
TEST(RuntimeSearch, OnlyFullPathsAreLoaded) {
  FakeSystem system;
  system.install(kStable, "EdgeWebView\\120.0.0.0");  // would resolve against the current folder
  // A drive letter without a backslash is still relative: Windows resolves it against the current
  // folder of that drive.
  system.install(kStable, "C:120.0.0.1");
  EXPECT_FALSE(player::findRuntime(system.probe(), "").ok());
  // A network share path counts as full. Both stable entries are still registered, so this also
  // shows that the search passes over them instead of stopping with an error.
  system.install(kBeta, "\\\\server\\share\\121.0.0.0");
  auto choice = player::findRuntime(system.probe(), "");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choice.value().clientDll,
            "\\\\server\\share\\121.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  system.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "Runtime";
  // Held in a variable so that its exeFolder can be cleared. Its callbacks still read system,
  // which is why the file inserted below is seen.
  RuntimeProbe probe = system.probe();
  probe.exeFolder = "";  // the program's own folder unknown: a relative folder stays relative
  system.files.insert("Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // The beta runtime on the share is still usable here, so the failure also shows that a refused
  // override does not fall back to the registrations.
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

// The fixed folder needs no version in its name: "Runtime" is accepted once its DLL is found under
// the program's folder, and the result is marked fixedVersion instead of installed.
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

  // The environment is read before the policy when not elevated, so the missing folder set above
  // has to go before the policy value can take effect.
  system.environment.clear();
  system.policy["BrowserExecutableFolder"] = "C:\\Program Files\\Microsoft\\Edge\\Application\\120.0.0.0";
  // The DLL entry exists and the version is recent enough, so only the location of the folder can
  // cause the refusal.
  system.files.insert(
      "C:\\Program "
      "Files\\Microsoft\\Edge\\Application\\120.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(player::findRuntime(system.probe(), "D").ok()) << "the Edge browser cannot back the control";
}

// One system is changed step by step: the policy replaces the caller's folder, the environment
// then replaces the policy, and an empty variable gives the policy its place back.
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

// Elevated, the overrides count only from the machine's policy: the
// environment and the user's policy key are the user's to write, and must not
// pick the DLL loaded into a process with an administrator's rights. The
// registered runtimes count either way, the user's own install included.
TEST(RuntimeSearch, ElevatedStartsTakeOverridesFromTheMachinePolicyOnly) {
  const std::string machineDll = "C:\\Machine\\120.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::string userDll = "C:\\User\\121.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::string canaryDll = "C:\\Canary\\122.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::string fixedDll = "C:\\Fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  struct Case {
    const char* source;
    // Applied on top of a baseline with a machine-wide stable runtime and the fixed DLL on disk,
    // so it may also remove parts of that baseline.
    std::function<void(FakeSystem&)> set;
    // An empty string means that findRuntime must fail in that mode.
    std::string notElevated, elevated;  // the client DLL chosen, or the user-data folder
    bool userData;
  };
  const Case cases[] = {
      {"fixed folder from the environment",
       [](FakeSystem& s) { s.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "C:\\Fixed"; }, fixedDll,
       machineDll, false},
      {"fixed folder from the user's policy",
       [](FakeSystem& s) { s.userPolicy["BrowserExecutableFolder"] = "C:\\Fixed"; }, fixedDll, machineDll,
       false},
      {"fixed folder from the machine's policy",
       [](FakeSystem& s) { s.policy["BrowserExecutableFolder"] = "C:\\Fixed"; }, fixedDll, fixedDll, false},
      {"fixed folder from the machine's policy over the environment",
       [](FakeSystem& s) {
         // This folder has no DLL. Not elevated, the environment wins and the search fails;
         // elevated, the variable is ignored and the machine's policy leads to the fixed DLL.
         s.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "C:\\Elsewhere";
         s.policy["BrowserExecutableFolder"] = "C:\\Fixed";
       },
       "", fixedDll, false},
      {"fixed folder from both policies",
       [](FakeSystem& s) {
         // Also without a DLL, so success in both modes shows that the machine's policy outranks
         // the user's even when not elevated.
         s.userPolicy["BrowserExecutableFolder"] = "C:\\Elsewhere";
         s.policy["BrowserExecutableFolder"] = "C:\\Fixed";
       },
       fixedDll, fixedDll, false},
      {"runtime registered for the user alone",
       [](FakeSystem& s) {
         // Removes the baseline's stable runtime, which would otherwise be found before the
         // user's.
         s.registered.clear();
         s.installForUser(kStable, "C:\\User\\121.0.0.0");
       },
       userDll, userDll, false},
      {"channel order from the environment",
       [](FakeSystem& s) {
         s.environment["WEBVIEW2_CHANNEL_SEARCH_KIND"] = "1";
         // Search kind 1 puts canary first. Elevated, the variable is ignored, and stable comes
         // first again although canary is still registered.
         s.installForUser(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, machineDll, false},
      {"channel order from the old variable",
       [](FakeSystem& s) {
         s.environment["WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = "1";
         s.install(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, machineDll, false},
      {"channel list from the environment",
       [](FakeSystem& s) {
         // Limits the search to canary. With the list ignored, the default order finds the stable
         // runtime first.
         s.environment["WEBVIEW2_RELEASE_CHANNELS"] = "3";
         s.install(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, machineDll, false},
      {"channel order from the user's policy",
       [](FakeSystem& s) {
         s.userPolicy["ChannelSearchKind"] = "1";
         s.install(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, machineDll, false},
      {"channel list from the user's policy",
       [](FakeSystem& s) {
         s.userPolicy["ReleaseChannels"] = "3";
         s.install(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, machineDll, false},
      {"channel order from the machine's policy",
       [](FakeSystem& s) {
         s.policy["ChannelSearchKind"] = "1";
         s.install(kCanary, "C:\\Canary\\122.0.0.0");
       },
       canaryDll, canaryDll, false},
      {"user-data folder from the environment",
       [](FakeSystem& s) { s.environment["WEBVIEW2_USER_DATA_FOLDER"] = "C:\\Env"; }, "C:\\Env", "C:\\Mine",
       true},
      {"user-data folder from the user's policy",
       [](FakeSystem& s) { s.userPolicy["UserDataFolder"] = "C:\\UserPolicy"; }, "C:\\UserPolicy", "C:\\Mine",
       true},
      {"user-data folder from the machine's policy",
       [](FakeSystem& s) { s.policy["UserDataFolder"] = "C:\\MachinePolicy"; }, "C:\\MachinePolicy",
       "C:\\MachinePolicy", true},
  };
  for (const Case& c : cases) {
    for (bool elevated : {false, true}) {
      FakeSystem system;
      system.install(kStable, "C:\\Machine\\120.0.0.0");
      // Present in every run, so a result of machineDll means the override was ignored, not that
      // its file was missing.
      system.files.insert(fixedDll);
      system.elevated = elevated;
      // Must come before probe(), which copies the elevated flag, and after the baseline, which
      // some cases alter.
      c.set(system);
      const std::string& expected = elevated ? c.elevated : c.notElevated;
      auto choice = player::findRuntime(system.probe(), "C:\\Mine");
      const std::string label = std::string(c.source) + (elevated ? ", elevated" : ", not elevated");
      if (expected.empty()) {
        EXPECT_FALSE(choice.ok()) << label;
        continue;
      }
      if (!choice.ok()) {
        // Recorded without ASSERT, which would return from the test and leave the remaining cases
        // unchecked.
        ADD_FAILURE() << label << ": " << choice.error().text;
        continue;
      }
      EXPECT_EQ(c.userData ? choice.value().userDataFolder : choice.value().clientDll, expected) << label;
    }
  }
}

// The prefix must start the name, in any mix of case, and includes the underscore: plain
// "WEBVIEW2" does not count, nor does the same text in the middle of a name.
TEST(RuntimeSearch, RuntimeEnvironmentVariablesAreKnownByPrefix) {
  for (const char* name :
       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
        "webview2_user_data_folder", "COREWEBVIEW2_MAX_INSTANCES", "WebView2_Release_Channels"}) {
    EXPECT_TRUE(player::isRuntimeEnvironmentVariable(name)) << name;
  }
  for (const char* name : {"PATH", "WEBVIEW2", "MY_WEBVIEW2_FOLDER", "LOCALAPPDATA"}) {
    EXPECT_FALSE(player::isRuntimeEnvironmentVariable(name)) << name;
  }
}

}  // namespace
