#include "smoke_run.h"

#include <cstdio>
#include <filesystem>

#include "base/build_settings.h"
#include "base/identity.h"
#include "base/portable/paths.h"
#include "base/wide_text.h"
#include "figures.h"
#include "install_state.h"
#include "window/webview2/runtime_loader.h"

namespace smoke {

std::string pageText() { return "versão " + std::string(player::settings::appVersion()) + ", loja direto"; }
std::string loadText(int load) { return "carga " + std::to_string(load) + ", " + pageText(); }

std::string caption(const std::string& text) {
  return player::nowPlayingCaption(player::settings::displayName(), text);
}

namespace {

// The driver's one log file: every line of the run goes there too.
FILE*& logFile() {
  static FILE* file = nullptr;
  return file;
}

}  // namespace

void logTo(const std::string& file) {
  // Appended, so that a pass started as another user adds to what was there.
  logFile() = _wfopen(player::toWide(file).c_str(), L"ab");
}

void say(const std::string& line) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 as it is, whatever its code page.
    const std::wstring text = player::toWide(line + "\n");
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (FILE* file = logFile()) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputs("\r\n", file);
    std::fflush(file);
  }
}

void figure(const std::string& what, const std::string& value) { say("figure  " + what + ": " + value); }

std::string seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

// Where the program's own search finds the runtime, or why it finds none.
Result<std::string> runtimeFound() {
  const auto choice = webview2::findInstalledRuntime();
  if (!choice) return choice.error();
  // The client DLL lies three levels below the versioned runtime folder.
  const std::filesystem::path folder = std::filesystem::path(player::toWide(choice.value().clientDll))
                                           .parent_path()
                                           .parent_path()
                                           .parent_path();
  return "WebView2 Runtime " + player::toUtf8(folder.filename().wstring()) + " at " +
         player::toUtf8(folder.wstring());
}

// Set by a step that could not be played here, with the reason.
std::optional<std::string> SmokeRun::takeSkip() { return std::exchange(skipped_, std::nullopt); }

// Leaves the computer (or the next run) as before: closes the test edition
// and removes what it installed. With --keep nothing is removed (but the
// machine policy the run set), and after a failure the test edition also
// stays as the failure found it.
void SmokeRun::cleanUp(bool failed) {
  // The machine's policy is the run's alone, whatever --keep says.
  removeListenerPolicy();
  if (options_.keep) {
    if (!failed) closeAll(player::installedExe(), std::chrono::seconds(10));
    say("kept    " + player::installDir() + (failed ? " and the running test edition" : ""));
    return;
  }
  closeAll(player::installedExe(), std::chrono::seconds(10));
  std::vector<std::string> left = removeInstallation();
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / L"KAMBRUL smoke", error);
  for (const std::string& what : left) say("note    could not remove " + what);
}

Error SmokeRun::died(DWORD processId, DWORD exitCode) {
  return Error{"the installed copy (process " + std::to_string(processId) + ") ended with " +
               describeExitCode(exitCode)};
}

// Keeps the player window's caption when it changed: the page's captions
// are seen while any step waits.
void SmokeRun::noteCaption() {
  if (!player_.window || !IsWindow(player_.window)) return;
  const std::string now = captionOf(player_.window);
  if (captions_.empty() || captions_.back() != now) {
    captions_.push_back(now);
    captionSeenAt_.push_back(Clock::now());
  }
}

std::string SmokeRun::captionsSeen() const {
  std::string seen;
  for (const std::string& text : captions_) seen += (seen.empty() ? "\"" : ", \"") + text + "\"";
  return seen.empty() ? "none (window gone)" : seen;
}

Result<std::string> SmokeRun::skip(std::string why) {
  skipped_ = std::move(why);
  return std::string();
}

std::optional<DWORD> SmokeRun::exitCodeOf(const player::UniqueHandle& process) {
  DWORD code = 0;
  if (!process || WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &code))
    return std::nullopt;
  return code;
}

// The player once it has ended: the process whose window the steps look
// at, or before there is one, the installed copy's last process.
std::optional<Error> SmokeRun::playerEnded() const {
  if (process_) {
    if (auto code = exitCodeOf(process_)) return died(player_.processId, *code);
    return std::nullopt;
  }
  const WatchedProcess* latest = watch_->latestOf(player::installedExe());
  if (latest && latest->exitCode) return died(latest->id, *latest->exitCode);
  return std::nullopt;
}

Result<bool> SmokeRun::reachedWhilePlayerRuns(const std::function<bool()>& reached) {
  const auto outcome = waitFor<bool>(options_.timeout, [&]() -> std::optional<Result<bool>> {
    if (reached()) return true;
    if (auto ended = playerEnded()) return *ended;
    return std::nullopt;
  });
  return outcome.value_or(false);
}

player::MaybeError SmokeRun::endsWithZero(const player::UniqueHandle& process, const std::string& stillRuns,
                                          const std::string& who) {
  const auto ended = waitFor<DWORD>(options_.timeout, [&]() -> std::optional<Result<DWORD>> {
    if (auto code = exitCodeOf(process)) return *code;
    return std::nullopt;
  });
  if (!ended) return Error{stillRuns};
  if (ended->value() != 0) return Error{who + " ended with " + describeExitCode(ended->value())};
  return std::nullopt;
}

void SmokeRun::follow(const PlayerWindow& window) {
  player_ = window;
  process_ = openProcess(window.processId);
  captions_.clear();
  captionSeenAt_.clear();
  startedAt_ = Clock::now() - runningFor(process_);
}
}  // namespace smoke
