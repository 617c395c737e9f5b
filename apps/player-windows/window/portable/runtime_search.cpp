/*
 * Picks the client DLL of the browser runtime and the user data folder to go with it, asking the
 * system through the probe's callbacks. findRuntime drives the rest: it looks for overrides,
 * settles on a fixed folder if one is named, and otherwise walks the registered folders channel by
 * channel. The overrides all go through one helper, so an elevated process is kept from the
 * environment and the user's policy in a single place. A named folder that fails is an error and
 * does not fall back to the registered runtimes.
 */
#include "window/portable/runtime_search.h"

#include "base/portable/ascii.h"
#include "base/portable/paths.h"

namespace player {
namespace {

// The environment first, then the policy values, machine before user; an
// elevated process reads the machine's policy alone.
std::optional<std::string> overrideValue(const RuntimeProbe& probe, std::string_view variable,
                                         std::string_view setting, bool forUserData) {
  if (probe.environment && !probe.elevated) {
    // A variable that is set but empty counts as absent, so the policy is still asked.
    if (auto value = probe.environment(variable); value && !value->empty()) return value;
  }
  if (probe.policy) {
    for (SettingScope scope : policyScopes(probe)) {
      if (auto value = probe.policy(scope, setting, forUserData); value && !value->empty()) return value;
    }
  }
  return std::nullopt;
}

// Leading decimal digits as a number; anything else is 0 (the loader's
// integer reading of these values).
long leadingNumber(std::string_view text) {
  long number = 0;
  for (char c : text) {
    // The cap keeps a long run of digits from overflowing: at most 1000009 comes out. "1x" gives
    // 1.
    if (c < '0' || c > '9' || number > 100000) break;
    number = number * 10 + (c - '0');
  }
  return number;
}

Error runtimeMissing() { return Error{"O WebView2 Runtime não foi encontrado."}; }

}  // namespace

std::vector<SettingScope> policyScopes(const RuntimeProbe& probe) {
  if (probe.elevated) return {SettingScope::machine};
  return {SettingScope::machine, SettingScope::user};
}

bool isRuntimeEnvironmentVariable(std::string_view name) {
  const std::string lower = lowerAscii(name);
  return lower.starts_with("webview2_") || lower.starts_with("corewebview2_");
}

std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view folder) {
  while (!folder.empty() && isPathSeparator(folder.back())) folder.remove_suffix(1);
  auto start = folder.find_last_of("\\/");
  std::string_view name = start == std::string_view::npos ? folder : folder.substr(start + 1);
  RuntimeVersion version{};
  for (std::size_t part = 0; part < version.size(); ++part) {
    auto end = name.find('.');
    std::string_view digits = name.substr(0, end);
    // Nine digits fit 32 bits, 999999999 being below 4294967295; ten might not.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    version[part] = value;
    bool last = part + 1 == version.size();
    // A dot must follow each of the first three parts and none the fourth: "1.2.3" fails at its
    // third part, "1.2.3.4.5" at its fourth.
    if (last != (end == std::string_view::npos)) return std::nullopt;
    if (!last) name.remove_prefix(end + 1);
  }
  return version;
}

std::string runtimeClientDll(std::string_view runtimeFolder) {
  return joinPath(runtimeFolder, "EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

std::vector<std::string_view> channelSearchOrder(const RuntimeProbe& probe) {
  std::vector<std::string_view> order(kRuntimeChannels.begin(), kRuntimeChannels.end());
  // Either name reverses the search (least stable first); the older one is
  // still honoured by Microsoft's own tools.
  auto kind = overrideValue(probe, "WEBVIEW2_CHANNEL_SEARCH_KIND", "ChannelSearchKind", false);
  // Asked only when the first name has no value in any source: a "0" there already settles the
  // direction.
  if (!kind)
    kind = overrideValue(probe, "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "ReleaseChannelPreference", false);
  bool leastStableFirst = kind && leadingNumber(*kind) == 1;

  if (auto channels = overrideValue(probe, "WEBVIEW2_RELEASE_CHANNELS", "ReleaseChannels", false)) {
    std::array<bool, kRuntimeChannels.size()> wanted{};
    std::string_view list = *channels;
    while (true) {
      auto comma = list.find(',');
      std::string_view entry = list.substr(0, comma);
      while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
      while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
      long index = entry.size() == 1 ? leadingNumber(entry) : 0;  // invalid entries count as 0
      // Marking makes duplicates harmless and drops the list's own order: "2,0" searches 0 then 2,
      // or 2 then 0 when reversed. As an unusable entry marks 0, the order never ends up empty.
      wanted[static_cast<std::size_t>(index < 4 ? index : 0)] = true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    order.clear();
    for (std::size_t i = 0; i < kRuntimeChannels.size(); ++i) {
      if (wanted[i]) order.push_back(kRuntimeChannels[i]);
    }
  }
  if (leastStableFirst) std::reverse(order.begin(), order.end());
  return order;
}

Result<RuntimeChoice> findRuntime(const RuntimeProbe& probe, std::string_view userDataFolder) {
  RuntimeChoice choice;
  choice.userDataFolder = std::string(userDataFolder);
  // Settled before the runtime is chosen, so it holds for a fixed folder and a registered one
  // alike.
  if (auto folder = overrideValue(probe, "WEBVIEW2_USER_DATA_FOLDER", "UserDataFolder", true)) {
    choice.userDataFolder = *folder;
  }

  if (auto fixed =
          overrideValue(probe, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "BrowserExecutableFolder", false)) {
    std::string folder = hasVolumeOrRoot(*fixed) ? cleanPath(*fixed) : joinPath(probe.exeFolder, *fixed);
    // The Edge browser itself cannot back the control.
    if (lowerAscii(folder).find("\\edge\\application\\") != std::string::npos) {
      return Error{"A pasta indicada é a do navegador Edge, que não serve ao WebView2."};
    }
    choice.clientDll = runtimeClientDll(folder);
    choice.runtimeKind = RuntimeKind::fixedVersion;
    if (!isFullPath(choice.clientDll)) return runtimeMissing();
    if (!probe.fileExists || !probe.fileExists(choice.clientDll)) return runtimeMissing();
    return choice;
  }

  for (std::string_view channel : channelSearchOrder(probe)) {
    if (!probe.registeredFolders) break;
    for (const std::string& folder : probe.registeredFolders(channel)) {
      if (!isFullPath(folder)) continue;
      auto version = parseRuntimeVersion(folder);
      if (!version || *version < kMinimumRuntimeVersion) continue;
      std::string dll = runtimeClientDll(folder);
      if (!probe.fileExists || !probe.fileExists(dll)) continue;
      choice.clientDll = dll;
      choice.runtimeKind = RuntimeKind::installed;
      return choice;
    }
  }
  return runtimeMissing();
}

}  // namespace player
