/*
 * Plants a browser switch and two competing user-data folders, and returns which folders were set
 * so that later checks can compare. The environment variables end with this process, but the
 * policy value stays in the machine's registry until removeListenerPolicy deletes it. Processes
 * copy the environment when they start, so the settings must be given before the player is
 * launched.
 */
#include "listener_settings.h"

#include <windows.h>

#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/wide_text.h"

namespace smoke {
namespace {

// The policy key the runtime search reads, a value per program file.
constexpr wchar_t kUserDataPolicy[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\UserDataFolder";

// Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole string is kept.
std::wstring installedFileName() {
  const std::string exe = player::installedExe();
  return player::toWide(exe.substr(exe.find_last_of("\\/") + 1));
}

}  // namespace

ListenerSettings giveListenerSettings(bool elevated) {
  ListenerSettings given;
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                          player::toWide(kUserSettingMarker).c_str());
  given.variableFolder = player::joinPath(player::installDir(), "dados-da-variavel");
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", player::toWide(given.variableFolder).c_str());
  removeListenerPolicy();  // a run cut short may have left one
  if (!elevated) {
    given.policyNote = "not elevated: the machine's policy cannot be written";
    return given;
  }
  const std::string folder = player::joinPath(player::installDir(), "dados-da-politica");
  const std::wstring value = player::toWide(folder);
  // The size is in bytes and includes the terminating null: a two-character path takes 6.
  const LSTATUS written =
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kUserDataPolicy, installedFileName().c_str(), REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (written == ERROR_SUCCESS)
    given.policyFolder = folder;
  else
    given.policyNote = "the machine's policy could not be written: error " + std::to_string(written);
  return given;
}

void removeListenerPolicy() {
  // The result is ignored, so an absent value or a refused deletion passes silently.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kUserDataPolicy, installedFileName().c_str());
}

}  // namespace smoke
