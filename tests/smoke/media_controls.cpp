// The step that reads Windows' media controls while the page plays: whose
// media session Windows lists, and the name it shows for it. The session
// manager is a WinRT class; Windows PowerShell reaches it through its own
// type projection (media_session.ps1, beside the driver), so the driver
// declares nothing of WinRT itself and the reading stays plain to review.
#include <windows.h>

#include <string>

#include "base/build_settings.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/wide_text.h"
#include "smoke/portable/media_session_report.h"
#include "smoke_run.h"
#include "windows_powershell.h"

namespace smoke {

// While the page's tone plays: Windows lists a media session under the
// player's application id, and names that id as the edition from a source
// of its own (not only the registry value the program writes). Where
// Windows lists no session at all (a runner without an audio device, where
// the browser may register none), or names the session from nowhere of its
// own, the step says what it saw rather than pass.
Result<std::string> SmokeRun::mediaControls() {
  const std::string appId(player::appUserModelId(player::editionName()));
  auto started =
      PowerShellScript::start(L"media_session.ps1", L"-AppId " + player::toWide(appId) + L" -Seconds " +
                                                        std::to_wstring(options_.timeout.count()));
  if (!started) return started.error();
  PowerShellScript& script = started.value();
  // The script's own wait, and PowerShell's start and the name look-ups on
  // top. The page restarts only on the driver's go-ahead, after this step;
  // a player that ended with 0 meanwhile restarted (false), any other end
  // is a death.
  const auto limit = options_.timeout + std::chrono::seconds(60);
  const auto ended = waitFor<bool>(limit, [&]() -> std::optional<Result<bool>> {
    if (script.poll()) return true;
    if (exitCodeOf(process_) == 0) return false;
    if (auto gone = playerEnded()) return *gone;
    return std::nullopt;
  });
  if (!ended || !*ended || !ended->value()) script.terminate();
  if (!ended)
    return Error{"Windows PowerShell reading the media sessions did not end within " + seconds(limit)};
  if (!*ended) return ended->error();
  if (!ended->value()) {
    return skip("the player restarted (process " + std::to_string(player_.processId) +
                " ended with exit code 0) before Windows' media sessions were read: nothing shown");
  }
  const std::string& text = script.output();
  const MediaSessionReport report = readMediaSessionReport(text);
  // A script that failed before its end has not looked: no verdict from it.
  if (!report.whole) {
    return Error{"media_session.ps1 gave no whole report (exit code " +
                 std::to_string(script.exitCode().value_or(0)) + "): " + text.substr(0, 600)};
  }
  const MediaSessionVerdict verdict =
      judgeMediaSessions(report, appId, std::string(player::settings::displayName()));
  if (verdict.kind == MediaSessionVerdict::wrong) return Error{verdict.text};
  if (verdict.kind == MediaSessionVerdict::notShown) return skip(verdict.text);
  return verdict.text;
}

}  // namespace smoke
