#pragma once
// The WebView2 settings a listener (or an administrator) may give, as the
// driver gives them to everything it starts: a browser switch in
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the program replaces with its
// own; a user-data folder in WEBVIEW2_USER_DATA_FOLDER, which its runtime
// search honours with the user's own rights; and, when the driver runs
// elevated, the machine's policy value UserDataFolder for the test
// edition's file, which it honours instead. Both folders lie inside the
// install folder, so the run's clean-up and evidence find them there.
#include <string>

namespace smoke {

// A switch the browser does not know: it must never reach the browser.
inline constexpr char kUserSettingMarker[] = "--kambrul-smoke-user-setting";

struct ListenerSettings {
  std::string variableFolder;  // WEBVIEW2_USER_DATA_FOLDER
  std::string policyFolder;    // the machine policy's, when set
  std::string policyNote;      // why no policy was set, when none was
};

// Sets the variables for this process and what it starts, and the machine
// policy value when `elevated`.
ListenerSettings giveListenerSettings(bool elevated);

// Removes the machine policy value for the test edition's file, if any.
void removeListenerPolicy();

}  // namespace smoke
