#pragma once
// Where the installed browser runtime is, decided from what the system says:
// override variables, policy values, the runtimes' registry entries and the
// files on disk. Pure logic; the Win32 side supplies the probes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/portable/error.h"

namespace player {

// A runtime folder's version: its last path component, four numbers.
using RuntimeVersion = std::array<std::uint32_t, 4>;
std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view folder);

// Older runtimes lack the export and interfaces this program relies on.
inline constexpr RuntimeVersion kMinimumRuntimeVersion = {86, 0, 616, 0};

// The channels' update-service ids, in the default (most stable first) order:
// WebView2 Runtime, Beta, Dev, Canary.
inline constexpr std::array<std::string_view, 4> kRuntimeChannels = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

// `<folder>\EBWebView\x64\EmbeddedBrowserWebView.dll`: the runtime's client
// DLL for a 64-bit process.
std::string runtimeClientDll(std::string_view runtimeFolder);

// Where a policy value comes from: the machine's key (HKLM), which only
// administrators write, or the user's own (HKCU).
enum class SettingScope { machine, user };

// What the system is asked. Each lookup gives nothing when the value is absent.
struct RuntimeProbe {
  // A process environment variable.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  // A WebView2 policy value by setting name from one scope (the caller picks
  // the value name for this program). `forUserData` is true for the setting
  // that must not come from the all-programs value.
  std::function<std::optional<std::string>(SettingScope scope, std::string_view setting, bool forUserData)>
      policy;
  // The registered runtime folders of one channel (its "EBWebView" values),
  // in the order they are to be tried.
  std::function<std::vector<std::string>(std::string_view channel)> registeredFolders;
  std::function<bool(const std::string& path)> fileExists;
  // The running executable's folder: a relative fixed-version folder is taken
  // from there.
  std::string exeFolder;
  // The process runs with an administrator's rights (an elevated token).
  // Then the overrides count only from the machine's policy: the environment
  // and the user's policy key are the user's to write, and must not choose
  // code that runs elevated. The registered runtimes still count, the user's
  // own install included: the runtime installs itself per user when set up
  // without an administrator.
  bool elevated = false;
};

// The policy scopes whose values count, machine first.
std::vector<SettingScope> policyScopes(const RuntimeProbe& probe);

// Whether an environment variable is one the runtime or its loader reads
// (WEBVIEW2_..., COREWEBVIEW2_..., in any letter case): an elevated process
// removes these from its environment, so that the runtime's own reading of
// them finds nothing either.
bool isRuntimeEnvironmentVariable(std::string_view name);

// Where the runtime comes from, as the runtime DLL's create export numbers it.
enum class RuntimeKind : int {
  installed = 0,     // a registered channel's runtime
  fixedVersion = 1,  // a folder named by an override
};

struct RuntimeChoice {
  std::string clientDll;  // full path of the runtime DLL to load
  RuntimeKind runtimeKind = RuntimeKind::installed;
  std::string userDataFolder;  // the folder to hand over (may be replaced by an override)
};

// The channel search order after the overrides (search kind, channel list).
std::vector<std::string_view> channelSearchOrder(const RuntimeProbe& probe);

// Finds the runtime as Microsoft's loader does: a fixed-version folder from
// the overrides wins; otherwise the first registered channel folder whose
// version is at least the minimum and whose client DLL exists.
Result<RuntimeChoice> findRuntime(const RuntimeProbe& probe, std::string_view userDataFolder);

}  // namespace player
