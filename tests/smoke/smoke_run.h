#pragma once
// One smoke run: what every step needs (the options, the process watch,
// the player window the steps look at and the captions it showed) and the
// steps themselves, one function each. The steps live by concern:
// start_journeys.cpp (install and start), desktop_journeys.cpp (the window
// and the desktop), page_journeys.cpp (the page and its recovery) and
// update_journeys.cpp (signed installs and updates).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_output.h"
#include "base/handles.h"
#include "base/portable/error.h"
#include "listener_settings.h"
#include "page_server_process.h"
#include "player_processes.h"
#include "process_watch.h"

namespace smoke {

using Clock = std::chrono::steady_clock;
using player::Error;
using player::Result;

struct Options {
  bool findRuntime = false;
  std::string endLeftoversOf;  // --end-test-edition's install folder
  std::string edition;
  std::chrono::seconds timeout{90};
  bool keep = false;
  std::string pageServer;
  std::string redirectServer;
  std::string updates;  // the signed test editions' folder
  // Under the stand-in's engine: the command that ends its renderer or
  // browser process, given "renderer" or "browser" as its last argument.
  std::string endEngineProcess;
  std::string fromStep;  // the step the run starts at, the ones before passed over
  std::string log;       // the file the lines also go to, UTF-8
  std::string asUser;    // the local user the driver starts itself again as
  bool expectStandardUser = false;
  std::optional<std::chrono::minutes> runLimit;  // no step starts after it
};

// How long after its run limit the pass as another user is ended from
// outside, when it has not ended by itself.
inline constexpr std::chrono::minutes kRunLimitGrace{3};

// Where the run's lines go besides standard output: a UTF-8 file, or none.
// Opened once at the start, before any step.
void logTo(const std::string& file);

// One line of the run's log on standard output (UTF-16 on a console, UTF-8
// bytes into a pipe) and into the log file, flushed at once.
void say(const std::string& line);

// A figure the driver measured, kept with the evidence and never checked:
// its own line ("figure  <what>: <value>").
void figure(const std::string& what, const std::string& value);

std::string seconds(std::chrono::seconds limit);

// The player window's caption with `text` shown as now playing.
std::string caption(const std::string& text);

// The texts the test page puts into the caption (tests/smoke/page/player.html
// composes them the same way): on its first load, and on every later one.
std::string pageText();
std::string loadText(int load);

// Where the program's own search finds the runtime, or why it finds none.
Result<std::string> runtimeFound();

// The soak's orders for the test page, which the page server answers at
// /soak (it finds the file through SMOKE_SOAK_ORDERS).
std::filesystem::path soakOrdersFile();

// What a wait's probe gives: nothing yet (wait on), or the outcome that ends
// the wait, a value or a failure.
template <class T>
using Probe = std::function<std::optional<Result<T>>()>;

class SmokeRun {
 public:
  SmokeRun(Options options, std::unique_ptr<ProcessWatch> watch)
      : options_(std::move(options)), watch_(std::move(watch)), pageServer_(SMOKE_PAGE_PORT) {}

  // Who runs the pass, and start and install.
  Result<std::string> user();
  Result<std::string> firstStart();
  Result<std::string> firstStartOf(const std::string& edition);
  Result<std::string> installedFile();
  Result<std::string> runValueWritten();
  Result<std::string> shortcuts();
  Result<std::string> window();
  Result<std::string> startPlayer();
  Result<std::string> restart();
  Result<std::string> pageRestart();

  // The window and the desktop.
  Result<std::string> bounds();
  Result<std::string> titleBar();
  Result<std::string> muteButton();
  Result<std::string> runtimeSettings();
  Result<std::string> memory();
  Result<std::string> soak();
  Result<std::string> singleCopy();
  Result<std::string> close();

  // The page and its recovery.
  Result<std::string> pageServed();
  Result<std::string> serve(const std::string& commandLine);
  Result<std::string> captionShown(const std::string& expected);
  Result<std::string> captionStartingWith(const std::string& prefix);
  Result<std::string> pageShown();
  Result<std::string> autoplaySound();
  Result<std::string> mediaControls();
  Result<std::string> pageLoadedAgain();
  Result<std::string> rendererEnds();
  Result<std::string> browserEnds();
  Result<std::string> offlineStart();
  Result<std::string> captionBack();
  Result<std::string> redirectedPage();
  Result<std::string> engineProcessEnds(const std::string& kind);

  // Signed installs and updates.
  Result<std::string> signedInstall();
  Result<std::string> otherSignerRefused();
  Result<std::string> olderBuildRefused();
  Result<std::string> otherEditionRefused();
  Result<std::string> signedUpdate();

  // The listener's settings the driver gave everything it starts.
  void given(ListenerSettings settings) { settings_ = std::move(settings); }

  std::optional<std::string> takeSkip();
  void cleanUp(bool failed);

 private:
  // Runs `probe` now and again after every start or end of a process in the
  // run, and at least every 50 ms (windows and files change without one),
  // until it gives an outcome or `limit` has passed.
  template <class T>
  std::optional<Result<T>> waitFor(std::chrono::seconds limit, const Probe<T>& probe) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      watch_->waitForEvent(std::chrono::milliseconds(0));
      noteCaption();
      if (auto outcome = probe()) return outcome;
      if (Clock::now() >= deadline) return std::nullopt;
      watch_->waitForEvent(std::chrono::milliseconds(50));
    }
  }

  // Waits until `reached` holds: true, or false when the run's limit passed
  // first; the failure when the player ended on the way.
  Result<bool> reachedWhilePlayerRuns(const std::function<bool()>& reached);
  player::MaybeError soundFollows(const AudioOutput& output, bool muted);
  // Something a step looked for: whether it showed, and what was seen.
  struct Seen {
    bool shown = false;
    std::string text;
  };
  Seen taskbarButton();
  // Waits for `process` to end with exit code 0: else the failure is
  // `stillRuns` once the run's limit has passed, or that `who` ended with
  // another code.
  player::MaybeError endsWithZero(const player::UniqueHandle& process, const std::string& stillRuns,
                                  const std::string& who);
  Result<player::UniqueHandle> startInstalled();
  // Makes `window` the one the next steps look at, its captions seen afresh.
  void follow(const PlayerWindow& window);
  int laterLoadShown() const;
  void countLostWithBrowser();
  bool signedEditionsGiven() const;
  Result<std::string> refusedUpdate(const std::string& answer);
  player::MaybeError installedIs(const char* name, const std::string& otherwise) const;
  // The soak's page side (soak_journey.cpp).
  player::MaybeError soakTitles(int round, int first, int count);
  player::MaybeError soakReload(int round);
  player::MaybeError soakOffline();
  player::MaybeError soakOrder(int round, const std::vector<std::string>& titles, bool reload);
  player::MaybeError soakBatch(const std::vector<std::string>& lines);
  // The page's orders at /soak (the soak's rounds, the restart's go-ahead).
  player::MaybeError giveOrder(const std::string& json);
  player::MaybeError shownSince(std::size_t from, const std::string& expected, const std::string& what);

  static Error died(DWORD processId, DWORD exitCode);
  static Error messageInstead(HWND dialog);
  static std::optional<DWORD> exitCodeOf(const player::UniqueHandle& process);
  std::optional<Error> playerEnded() const;
  void noteCaption();
  std::string captionsSeen() const;
  Result<std::string> skip(std::string why);
  std::string signedEdition(const char* name) const;
  std::string newVersion() const;

  Options options_;
  std::unique_ptr<ProcessWatch> watch_;
  std::string download_;
  PlayerWindow player_;
  player::UniqueHandle process_;
  std::vector<std::string> captions_;
  std::vector<Clock::time_point> captionSeenAt_;  // when each caption was first seen
  Clock::time_point startedAt_{};                 // when the process whose window is followed started
  bool heard_ = false;                            // the page's tone reached an audio device
  int lastLoad_ = 1;                              // the test page's loads seen so far
  PageServer pageServer_;
  std::optional<std::string> skipped_;
  ListenerSettings settings_;
  std::wstring soakFollow_;  // the stand-in page's batch folder
  int soakBatches_ = 0;
};

}  // namespace smoke
