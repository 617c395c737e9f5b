// The soak: a listener's weeks compressed into a few minutes, on one player
// process, with its handles, GUI objects and private memory sampled as it
// goes. The desktop's doings (mutes, minimise/restore, theme switches) the
// driver does itself; the page's (now-playing titles, reloads) come from
// the page: the real test page takes its orders from the page server
// (SMOKE_SOAK_ORDERS, a file the server answers at /soak), the stand-in's
// page plays batches of lines the driver writes (STANDIN_WEB_MESSAGES_FOLLOW).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/build_settings.h"
#include "base/wide_text.h"
#include "browser_processes.h"
#include "figures.h"
#include "smoke/portable/object_growth.h"
#include "smoke_run.h"
#include "window/portable/player_window.h"
#include "window_checks.h"

namespace smoke {
namespace {

enum class SoakEvent { titles, mute, cycle, theme, reload, offline };

// The bench's compressed week (bench/soak.py) scaled to a runner's minutes:
// a tenth of its titles, mutes, cycles and theme switches, five reloads,
// and one offline period. Each offline period costs one of the three
// recoveries the program allows in ten minutes, and the two steps after
// the soak (a renderer and a browser process ended) need the other two.
constexpr int kTitleRounds = 20;
constexpr int kTitlesPerRound = 50;
constexpr int kMutes = 100;
constexpr int kCycles = 100;
constexpr int kThemes = 20;
constexpr int kReloads = 5;
constexpr int kOfflinePeriods = 1;
constexpr int kSampleEvery = 25;  // schedule entries between samples

// The events in a fixed interleaving (a shuffle from a fixed seed), so
// every run, here and on Windows, plays the same order.
std::vector<SoakEvent> soakSchedule() {
  std::vector<SoakEvent> events;
  const auto add = [&](SoakEvent event, int count) { events.insert(events.end(), count, event); };
  add(SoakEvent::titles, kTitleRounds);
  add(SoakEvent::mute, kMutes);
  add(SoakEvent::cycle, kCycles);
  add(SoakEvent::theme, kThemes);
  add(SoakEvent::reload, kReloads);
  add(SoakEvent::offline, kOfflinePeriods);
  std::uint32_t state = 7;
  for (std::size_t i = events.size(); i > 1; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(events[i - 1], events[state % i]);
  }
  return events;
}

std::string soakTitle(int number) {
  return "faixa " + std::to_string(number) + " · artista " + std::to_string(number % 97);
}

std::filesystem::path soakFolder() { return std::filesystem::temp_directory_path() / L"KAMBRUL smoke"; }

// Written whole under another name, then put in place, so a reader never
// sees half of it.
player::MaybeError writeWhole(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path part = path.wstring() + L".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return Error{"cannot write " + player::toUtf8(part.wstring())};
  }
  if (!MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    return Error{"cannot put " + player::toUtf8(path.wstring()) + " in place"};
  return std::nullopt;
}

// An environment variable set for what the driver starts meanwhile, and put
// back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      previous_.emplace(size, L'\0');
      previous_->resize(GetEnvironmentVariableW(name, previous_->data(), size));
    }
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> previous_;
};

std::string growth(long long from, long long to) {
  return (to >= from ? "+" : "") + std::to_string(to - from);
}

}  // namespace

// Where the page server finds the soak's orders: set for everything the
// driver starts, before the first page server.
std::filesystem::path soakOrdersFile() { return soakFolder() / L"soak-orders.json"; }

// Starts a player of its own for the soak (a fresh recovery budget: the
// offline period, the renderer and the browser ended after it are its three),
// then plays the schedule. Passes while the player answers after each event
// and its caption follows the page (each round's last title, each reload,
// the offline notice and the page back), and when its handles, GDI and USER
// objects stay flat within their tolerances from event 25 to the end; the
// private memory is a figure, not checked.
Result<std::string> SmokeRun::soak() {
  if (auto closed = close(); !closed) return Error{"closing the player first: " + closed.error().text};
  std::error_code ignored;
  std::filesystem::create_directories(soakFolder(), ignored);
  std::filesystem::remove(soakOrdersFile(), ignored);
  const std::filesystem::path follow = soakFolder() / L"soak-page";
  std::filesystem::remove_all(follow, ignored);
  std::filesystem::create_directories(follow, ignored);
  soakBatches_ = 0;
  soakFollow_ = follow.wstring();
  {
    // The stand-in's page for this player alone: the batches, and its loads
    // (the second fails for want of a connection: the offline period).
    std::optional<ScopedVariable> batches;
    std::optional<ScopedVariable> loads;
    if (underWine()) {
      const std::filesystem::path plan = soakFolder() / L"soak-loads.txt";
      if (auto failed = writeWhole(plan, "\nfail 12\n\n")) return *failed;
      batches.emplace(L"STANDIN_WEB_MESSAGES_FOLLOW", follow.wstring());
      loads.emplace(L"STANDIN_LOADS", plan.wstring());
    }
    if (auto started = startPlayer(); !started) return started.error();
  }
  // The page shown and reaching the program: from here the web view exists
  // and takes every click.
  if (underWine()) {
    const std::size_t from = captions_.size();
    if (auto failed = soakBatch({R"({"id":1,"method":"kbTitle","params":["início"]})"})) return *failed;
    if (auto failed = shownSince(from, caption("início"), "the page's first title"))
      return Error{"the soak's player: " + failed->text};
  } else if (auto loaded = pageLoadedAgain(); !loaded) {
    return Error{"the soak's player: " + loaded.error().text};
  }

  const std::optional<DWORD> own = appsUseLightTheme();
  int titles = 0, mutes = 0, cycles = 0, themes = 0, reloads = 0, offline = 0, round = 0;
  const auto counts = [&] {
    return std::to_string(titles) + " titles, " + std::to_string(mutes) + " mutes, " +
           std::to_string(cycles) + " minimise/restore cycles, " + std::to_string(themes) +
           " theme switches, " + std::to_string(reloads) + " reloads, " + std::to_string(offline) +
           " offline period" + (offline == 1 ? "" : "s");
  };
  struct Sample {
    ObjectCounts objects;
    unsigned long long privateBytes = 0;
  };
  const auto sample = [&](const std::string& when) {
    const Sample taken{objectCounts(process_), privateBytes({player_.processId})};
    figure("soak " + when, taken.objects.describe() + ", " + mebibytes(taken.privateBytes) + " private");
    return taken;
  };
  const std::vector<SoakEvent> schedule = soakSchedule();
  Sample warm;
  player::MaybeError failed;
  sample("at the start");
  for (std::size_t i = 0; i < schedule.size() && !failed; ++i) {
    const char* what = "";
    switch (schedule[i]) {
      case SoakEvent::titles:
        what = "a round of titles";
        failed = soakTitles(++round, titles + 1, kTitlesPerRound);
        titles += kTitlesPerRound;
        break;
      case SoakEvent::mute:
        what = "a mute click";
        failed = pressMuteButton(player_.window);
        ++mutes;
        break;
      case SoakEvent::cycle:
        what = "a minimise/restore cycle";
        failed = sendCommand(player_.window, SC_MINIMIZE);
        if (!failed) failed = sendCommand(player_.window, SC_RESTORE);
        ++cycles;
        break;
      case SoakEvent::theme:
        what = "a theme switch";
        failed = setAppsUseLightTheme(themes % 2, player_.window);
        ++themes;
        break;
      case SoakEvent::reload:
        what = "a reload";
        failed = soakReload(++round);
        ++reloads;
        break;
      case SoakEvent::offline:
        what = "an offline period";
        failed = soakOffline();
        ++offline;
        break;
    }
    if (!failed) {
      if (auto ended = playerEnded()) failed = ended;
    }
    if (!failed && !answers(player_.window)) failed = Error{"the player stopped answering"};
    if (failed) failed = Error{std::string("at ") + what + " (after " + counts() + "): " + failed->text};
    if (!failed && (i + 1) % kSampleEvery == 0) {
      const Sample taken = sample("after " + std::to_string(i + 1) + " events");
      if (i + 1 == kSampleEvery) warm = taken;  // after the first round: warm
    }
  }
  std::ignore = setAppsUseLightTheme(own, player_.window);
  std::ignore = sendCommand(player_.window, SC_RESTORE);
  if (failed) return *failed;
  const Sample last = sample("after " + std::to_string(schedule.size()) + " events");
  const GrowthVerdict objects =
      judgeGrowth({warm.objects.handles, warm.objects.gdi, warm.objects.user},
                  {last.objects.handles, last.objects.gdi, last.objects.user}, kSoakTolerance);
  figure("soak growth from event " + std::to_string(kSampleEvery),
         objects.grown + ", " +
             growth(static_cast<long long>(warm.privateBytes / 1024),
                    static_cast<long long>(last.privateBytes / 1024)) +
             " KiB private");
  if (!objects.flat) {
    return Error{"the player's objects grew from event " + std::to_string(kSampleEvery) + " to the end by " +
                 objects.grown + ", not " + objects.tolerance + " (after " + counts() + ")"};
  }
  return counts() + " on one player, which answered after each; its caption followed the page; its objects " +
         "stayed flat from event " + std::to_string(kSampleEvery) + " (" + objects.grown + ", " +
         objects.tolerance + "; memory a figure, not checked)";
}

// The page names `count` titles from `first` on; its caption shows the last.
player::MaybeError SmokeRun::soakTitles(int round, int first, int count) {
  std::vector<std::string> titles;
  for (int number = first; number < first + count; ++number) titles.push_back(soakTitle(number));
  const std::size_t from = captions_.size();
  if (underWine()) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      lines.push_back("{\"id\":" + std::to_string(round * 1000 + i) +
                      ",\"method\":\"kbTitle\",\"params\":[\"" + titles[i] + "\"]}");
    }
    if (auto failed = soakBatch(lines)) return failed;
  } else if (auto failed = soakOrder(round, titles, false)) {
    return failed;
  }
  return shownSince(from, caption(titles.back()), "the round's last title");
}

// The page loads itself again (its own navigation, not the program's).
// The real test page shows its next load; on the stand-in the page's
// first message after the load shows instead.
player::MaybeError SmokeRun::soakReload(int round) {
  if (!underWine()) {
    if (auto failed = soakOrder(round, {}, true)) return failed;
    if (auto again = pageLoadedAgain(); !again) return again.error();
    return std::nullopt;
  }
  const std::string title = "recarga " + std::to_string(round);
  const std::size_t from = captions_.size();
  if (auto failed = soakBatch({"navigate:" + std::string(player::settings::playerURL()),
                               "{\"id\":" + std::to_string(round * 1000) +
                                   ",\"method\":\"kbTitle\",\"params\":[\"" + title + "\"]}"}))
    return failed;
  return shownSince(from, caption(title), "the reloaded page's title");
}

// The page's renderer ends while nothing serves the page: the program's
// reload finds no connection, says so in the caption, and its retry brings
// the page back once the server is up again.
player::MaybeError SmokeRun::soakOffline() {
  const std::string offlineCaption = player::offlineCaption(player::settings::displayName());
  const std::string before = captionOf(player_.window);
  const std::size_t from = captions_.size();
  if (underWine()) {
    // The stand-in's renderer "ends"; the soak's load plan fails the reload.
    if (auto failed = soakBatch({"process-failed:1"})) return failed;
    if (auto failed = shownSince(from, offlineCaption, "the offline caption")) return failed;
    const std::size_t offlineAt = captions_.size();
    return shownSince(offlineAt, before, "the page's caption back");
  }
  if (options_.pageServer.empty())
    return Error{"no --page-server given: the driver cannot take the page away"};
  pageServer_.stop();
  const std::vector<DWORD> renderers = browserProcesses(*watch_, BrowserProcessKind::renderer);
  if (renderers.empty()) return Error{"no renderer process of the player's browser is running"};
  for (const DWORD id : renderers) {
    if (auto failed = endProcess(id, 0xC0000005)) return failed;
  }
  if (auto failed = shownSince(from, offlineCaption, "the offline caption")) return failed;
  if (auto failed = pageServer_.start(options_.pageServer)) return failed;
  if (auto again = pageLoadedAgain(); !again)
    return Error{"the page did not come back: " + again.error().text};
  return std::nullopt;
}

// The test page's next order: a round of titles, or a reload.
player::MaybeError SmokeRun::soakOrder(int round, const std::vector<std::string>& titles, bool reload) {
  std::string json =
      "{\"round\":" + std::to_string(round) + ",\"reload\":" + (reload ? "true" : "false") + ",\"titles\":[";
  // The titles hold no quote or backslash: no escaping needed.
  for (std::size_t i = 0; i < titles.size(); ++i) json += (i ? ",\"" : "\"") + titles[i] + "\"";
  return giveOrder(json + "]}");
}

player::MaybeError SmokeRun::giveOrder(const std::string& json) {
  std::error_code ignored;
  std::filesystem::create_directories(soakFolder(), ignored);
  return writeWhole(soakOrdersFile(), json);
}

// The stand-in's page plays the next batch file once it appears.
player::MaybeError SmokeRun::soakBatch(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return writeWhole(std::filesystem::path(soakFollow_) / (std::to_wstring(++soakBatches_) + L".txt"), text);
}

// Waits until a caption seen after the first `from` is `expected`.
player::MaybeError SmokeRun::shownSince(std::size_t from, const std::string& expected,
                                        const std::string& what) {
  const auto shown = reachedWhilePlayerRuns([&] {
    return std::find(captions_.begin() + std::min(from, captions_.size()), captions_.end(), expected) !=
           captions_.end();
  });
  if (!shown) return shown.error();
  if (!shown.value()) {
    return Error{what + " \"" + expected + "\" not shown within " + seconds(options_.timeout) +
                 "; the caption is \"" + captionOf(player_.window) + "\""};
  }
  return std::nullopt;
}

}  // namespace smoke
