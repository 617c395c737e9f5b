#include "window/webview2/runtime_loader.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/system_error.h"
#include "base/wide_text.h"
#include "window/portable/runtime_search.h"
#include "window/webview2/com_callback.h"
#include "window/webview2/elevation.h"
#include "window/webview2/environment_options.h"

namespace webview2 {
namespace {

using player::Error;
using player::UniqueHKey;

constexpr wchar_t kBrowserArgumentsVariable[] = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

std::optional<std::string> readText(HKEY root, const std::wstring& key, const std::wstring& value,
                                    REGSAM view) {
  UniqueHKey opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, opened.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type == REG_DWORD && bytes == sizeof(DWORD)) {
    DWORD number = 0;
    RegQueryValueExW(opened.get(), value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &bytes);
    return std::to_string(number);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(opened.get(), value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                       &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));  // the stored text may or may not end in a zero
  return player::toUtf8(text);
}

std::string fileName(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

player::RuntimeProbe systemProbe() {
  player::RuntimeProbe probe;
  auto exe = player::runningExePath();
  std::string exePath = exe ? exe.value() : std::string();
  probe.exeFolder = folderOf(exePath);

  probe.environment = [](std::string_view name) -> std::optional<std::string> {
    if (!player::environmentVariableExists(name)) return std::nullopt;
    return player::environmentVariable(name);
  };
  // Policy values: the value named after this program's file, else the one
  // for every program (never for the user-data folder).
  probe.policy = [exeName = player::toWide(fileName(exePath))](
                     player::SettingScope scope, std::string_view setting,
                     bool forUserData) -> std::optional<std::string> {
    std::wstring key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + player::toWide(setting);
    HKEY root = scope == player::SettingScope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (auto value = readText(root, key, exeName, 0)) return value;
    if (!forUserData) return readText(root, key, L"*", 0);
    return std::nullopt;
  };
  // Per-machine registrations (32-bit view, where the updater writes them)
  // before per-user ones, as Microsoft's documentation orders them.
  probe.registeredFolders = [](std::string_view channel) {
    std::wstring key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + player::toWide(channel);
    std::vector<std::string> folders;
    if (auto folder = readText(HKEY_LOCAL_MACHINE, key, L"EBWebView", KEY_WOW64_32KEY))
      folders.push_back(*folder);
    if (auto folder = readText(HKEY_CURRENT_USER, key, L"EBWebView", 0)) folders.push_back(*folder);
    return folders;
  };
  probe.fileExists = [](const std::string& path) { return player::isRegularFile(path); };
  probe.elevated = processIsElevated();
  return probe;
}

}  // namespace

player::Result<player::RuntimeChoice> findInstalledRuntime() {
  return player::findRuntime(systemProbe(), "");
}

player::MaybeError createEnvironment(const std::string& userDataFolder, const std::string& browserArguments,
                                     EnvironmentCompleted completed) {
  const player::RuntimeProbe probe = systemProbe();
  // Elevated, the runtime's own reading of its variables must find none of
  // the user's either, nor must the processes started from here on.
  if (probe.elevated) removeRuntimeEnvironmentVariables();
  // Set before the runtime is loaded, so that every process started from here on
  // (the browser's, a download page, a restart) inherits it; a failure leaves
  // the variable as it was, and the options still carry the switches.
  if (!browserArguments.empty()) {
    SetEnvironmentVariableW(kBrowserArgumentsVariable, player::toWide(browserArguments).c_str());
  }
  auto choice = player::findRuntime(probe, userDataFolder);
  if (!choice) return choice.error();

  // The full path only: the DLL's own dependencies come from its folder or
  // from System32, never from the program's folder.
  player::UniqueModule runtime(
      LoadLibraryExW(player::toWide(choice.value().clientDll).c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!runtime) return player::lastSystemError();
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(runtime.get(), kCreateEnvironmentExport)));
  if (create == nullptr) return Error{"O WebView2 Runtime instalado não oferece a criação do navegador."};
  // Deliberately never freed: the environment and the browser's own threads
  // live in the DLL for the life of the process.
  runtime.release();

  auto options = createEnvironmentOptions(
      browserArguments.empty() ? std::nullopt
                               : std::optional<std::wstring>(player::toWide(browserArguments)));
  // A request refused at once is final: a late answer to it is not passed on.
  // (Not make_shared, which without RTTI brings the runtime's shared_ptr
  // support into the program.)
  std::shared_ptr<bool> refused(new bool(false));
  auto handler = EnvironmentCompletedCallback::create(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [completed = std::move(completed), refused](HRESULT result, ICoreWebView2Environment* environment) {
        if (!*refused) completed(result, environment);
        return S_OK;
      });
  std::wstring folder = player::toWide(choice.value().userDataFolder);
  HRESULT result = create(TRUE, static_cast<int>(choice.value().runtimeKind),
                          folder.empty() ? nullptr : folder.c_str(), options.get(), handler.get());
  if (FAILED(result)) {
    *refused = true;
    return player::systemError(static_cast<uint32_t>(result));
  }
  return std::nullopt;
}

}  // namespace webview2
