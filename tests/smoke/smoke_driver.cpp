// Starts the test edition as a listener would and checks from outside, step
// by step, what it does: who runs it, self-install, the installed copy's
// window and its browser control, the user's runtime settings, the
// caption's theme, the page's captions (now playing, a sound started
// unasked, a refused update), the mute button, a restart that loads the
// page again, memory and object figures, the page back after its renderer
// or its browser process ended, the single-copy message, closing, a start
// while the page cannot be reached, and a signed edition whose https page
// is reached through a redirect to another origin (with a frame of a third
// origin in it) and updated from its own signer but not from another
// signer, to an older build or to the other edition. One line per step (and "figure" lines, measured, never
// checked); the first failure ends the run with exit code 1 and names its
// step. Every process the test edition
// starts is followed from its start, so a player that dies is reported with
// its exit code at once. Each step is one function that waits, within its
// limit, on what it checks or on the next start or end of a process.
//
//   smoke_driver.exe [--timeout <seconds>] [--keep] [--log <file>] [--page-server <command>]
//                    [--redirect-server <command> [--updates <folder>]] [--end-engine-process <command>]
//                    [--from-step "signed install"] [--run-minutes <minutes>]
//                    [--as-user <user> | --expect-standard-user] <test edition .exe>
//
// --keep leaves what the test edition installed; after a failure it also
// leaves the test edition running as the failure found it. --page-server
// gives the command that serves the test page: the driver then runs the
// server itself, and stops it for the offline start. Without it the page is
// expected to be served already, and the offline start is not played.
// --from-step "signed install" passes over the steps before the signed
// update journey, which starts afresh on its own.
// --run-minutes bounds the whole run: no step starts after that time (the
// workflow's step gives it a little more), and the pass as another user is
// ended a few minutes after it.
// --log appends every line to a file, UTF-8. --as-user runs the whole run
// again as that local user (password in SMOKE_USER_PASSWORD; --log needed,
// paths absolute), which must be a standard one (--expect-standard-user).
// --redirect-server gives the command that serves the signed editions'
// page and updates over https on <page port + 1>, the page's address
// https://dev.localhost:<port>/player redirected to https://localhost:<port>
// (page_server.py --redirect); --updates the folder of signed test editions
// (tests/smoke/make_signed_editions.py). Without them those journeys are
// skipped, saying so.
//
// Under Wine the runtime is the tests' stand-in, which runs no page script
// and draws no caption: the steps it cannot play say "skipped under the
// stand-in" and why. With its engine page side (STANDIN_ENGINE=chromium, a
// headless Chromium on the Linux side) the page's steps play as on Windows;
// that engine's processes are no Windows processes, so the renderer and
// browser ends go through --end-engine-process (the command, given
// "renderer" or "browser"), and the steps that read those processes say
// "skipped on the stand-in's engine" and why.
//   smoke_driver.exe --find-runtime
//
// The second form prints the WebView2 Runtime the program would use, found
// by the program's own search, and exits 1 when there is none it can use.
//
//   smoke_driver.exe --end-test-edition <install folder>
//
// The third ends what a pass left running (after a failure with --keep, or
// a pass cut short): the processes run from the install folder, their
// windows asked to close first, and the browser processes whose user data
// lies there; one line each, exit code 1 when one could not be ended.
//
// The driver is linked with the test edition's own settings, so the names,
// paths and captions it expects are the ones that build uses.
#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account_checks.h"
#include "base/identity.h"
#include "base/wide_text.h"
#include "install_state.h"
#include "leftovers.h"
#include "lower_integrity_click.h"
#include "player_processes.h"
#include "process_watch.h"
#include "smoke_run.h"
#include "window_checks.h"

namespace smoke {
namespace {

std::optional<Options> parse(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--timeout" && i + 1 < argc) {
      options.timeout = std::chrono::seconds(std::wcstol(argv[++i], nullptr, 10));
    } else if (arg == L"--find-runtime" && argc == 2) {
      options.findRuntime = true;
      return options;
    } else if (arg == L"--end-test-edition" && argc == 3) {
      options.endLeftoversOf = player::toUtf8(argv[++i]);
      return options;
    } else if (arg == L"--run-minutes" && i + 1 < argc) {
      options.runLimit = std::chrono::minutes(std::wcstol(argv[++i], nullptr, 10));
      if (options.runLimit->count() <= 0) return std::nullopt;
    } else if (arg == L"--keep") {
      options.keep = true;
    } else if (arg == L"--page-server" && i + 1 < argc) {
      options.pageServer = player::toUtf8(argv[++i]);
    } else if (arg == L"--redirect-server" && i + 1 < argc) {
      options.redirectServer = player::toUtf8(argv[++i]);
    } else if (arg == L"--log" && i + 1 < argc) {
      options.log = player::toUtf8(std::filesystem::absolute(argv[++i]).wstring());
    } else if (arg == L"--as-user" && i + 1 < argc) {
      options.asUser = player::toUtf8(argv[++i]);
    } else if (arg == L"--expect-standard-user") {
      options.expectStandardUser = true;
    } else if (arg == L"--from-step" && i + 1 < argc) {
      options.fromStep = player::toUtf8(argv[++i]);
    } else if (arg == L"--end-engine-process" && i + 1 < argc) {
      options.endEngineProcess = player::toUtf8(argv[++i]);
    } else if (arg == L"--updates" && i + 1 < argc) {
      options.updates = player::toUtf8(std::filesystem::absolute(argv[++i]).wstring());
    } else if (options.edition.empty() && !arg.starts_with(L"--")) {
      options.edition = player::toUtf8(std::filesystem::absolute(arg).wstring());
    } else {
      return std::nullopt;
    }
  }
  if (options.edition.empty() || options.timeout.count() <= 0) return std::nullopt;
  if (!options.fromStep.empty() && options.fromStep != "signed install") return std::nullopt;
  // The pass as another user writes its lines where this one can read them.
  if (!options.asUser.empty() && options.log.empty()) return std::nullopt;
  return options;
}

int findRuntime() {
  const auto runtime = runtimeFound();
  if (!runtime) {
    say("no WebView2 Runtime the program can use: " + runtime.error().text);
    return 1;
  }
  say(runtime.value());
  return 0;
}

int endTestEdition(const std::string& folder) {
  const Leftovers found = endLeftovers(folder, std::chrono::seconds(10));
  for (const std::string& line : found.ended) say("ended   " + line);
  for (const std::string& line : found.remaining) say("FAIL    " + line);
  if (found.ended.empty() && found.remaining.empty()) say("nothing of " + folder + " was running");
  return found.remaining.empty() ? 0 : 1;
}

struct Step {
  const char* name;
  std::function<Result<std::string>()> run;
  const char* notUnderStandIn = nullptr;  // why the stand-in cannot play it
  const char* notOnEngine = nullptr;      // why its engine page side cannot either
};

// The steps in the order a listener meets what they check.
std::vector<Step> stepsOf(SmokeRun& smoke) {
  // The stand-in runs no page script: what only the page's script shows is
  // not played there.
  const char* const noScript = "it runs no page script";
  const char* const noBrowserProcesses = "it starts no browser processes";
  const char* const outsideWine =
      "its engine's processes run outside Wine, where the driver cannot read them";
  const char* const noCaption = "Wine draws its own caption and its DWM keeps no window attribute";
  return {
      {"user", [&] { return smoke.user(); }},
      {"page served", [&] { return smoke.pageServed(); }},
      {"first start", [&] { return smoke.firstStart(); }},
      {"installed file", [&] { return smoke.installedFile(); }},
      {"log-on start", [&] { return smoke.runValueWritten(); }},
      {"shortcuts", [&] { return smoke.shortcuts(); }},
      {"window", [&] { return smoke.window(); }},
      {"runtime settings", [&] { return smoke.runtimeSettings(); }, noBrowserProcesses, outsideWine},
      {"bounds", [&] { return smoke.bounds(); }},
      {"title bar", [&] { return smoke.titleBar(); }, noCaption, noCaption},
      {"caption", [&] { return smoke.pageShown(); }, noScript},
      {"autoplay sound", [&] { return smoke.autoplaySound(); }, noScript},
      // While the tone plays, Windows lists the page's media session.
      {"media controls", [&] { return smoke.mediaControls(); },
       "it runs no page script, so no media plays, and Wine has no media session manager",
       "Wine has no media session manager"},
      // While the page's tone plays on, where an audio device hears it.
      {"mute button", [&] { return smoke.muteButton(); }},
      {"update refused", [&] { return smoke.captionShown(caption("atualização: endereço inválido")); },
       noScript},
      {"restart", [&] { return smoke.pageRestart(); }, noScript},
      {"page again", [&] { return smoke.pageLoadedAgain(); }, noScript},
      // Here the page is loaded and silent, for as long as the driver likes.
      {"memory", [&] { return smoke.memory(); }, noBrowserProcesses, outsideWine},
      {"soak", [&] { return smoke.soak(); }, nullptr,
       "its player is driven through the scripted stand-in's page, not yet through the engine's"},
      {"renderer ends", [&] { return smoke.rendererEnds(); }, noBrowserProcesses},
      {"browser ends", [&] { return smoke.browserEnds(); }, noBrowserProcesses},
      {"single copy", [&] { return smoke.singleCopy(); }},
      {"close", [&] { return smoke.close(); }},
      {"offline start", [&] { return smoke.offlineStart(); }},
      {"signed install", [&] { return smoke.signedInstall(); }, noScript},
      // The signed edition's page is reached through a redirect.
      {"redirected page", [&] { return smoke.redirectedPage(); }, noScript},
      {"other signer refused", [&] { return smoke.otherSignerRefused(); }, noScript},
      {"older build refused", [&] { return smoke.olderBuildRefused(); }, noScript},
      {"other edition refused", [&] { return smoke.otherEditionRefused(); }, noScript},
      {"signed update", [&] { return smoke.signedUpdate(); }, noScript},
  };
}

// Plays the step, or passes over it under the stand-in, and says how it
// went in its line. Gives false when it failed.
bool play(const Step& step, SmokeRun& smoke, bool standIn, bool engine) {
  if (standIn && engine && step.notOnEngine) {
    say(std::string("skipped ") + step.name + ": skipped on the stand-in's engine: " + step.notOnEngine);
    return true;
  }
  if (standIn && !engine && step.notUnderStandIn) {
    say(std::string("skipped ") + step.name + ": skipped under the stand-in: " + step.notUnderStandIn);
    return true;
  }
  const Result<std::string> outcome = step.run();
  if (!outcome) {
    say(std::string("FAIL    ") + step.name + ": " + outcome.error().text);
    return false;
  }
  if (auto why = smoke.takeSkip()) {
    say(std::string("skipped ") + step.name + ": " + *why);
    return true;
  }
  say(std::string("ok      ") + step.name + ": " + outcome.value());
  return true;
}

// The same run as another local user, started on this desktop; its lines,
// from its log, are printed here once it has ended.
int runAs(const Options& options, const std::vector<std::wstring>& arguments) {
  // The pass's own limit, and time for it to say so and end; else every
  // step at its limit, and the two minutes minimised.
  const auto limit = options.runLimit ? *options.runLimit + kRunLimitGrace
                                      : options.timeout * 40 + std::chrono::seconds(120);
  const auto ended =
      runAsUser(options.asUser, arguments, std::chrono::duration_cast<std::chrono::seconds>(limit));
  std::ifstream log(std::filesystem::path(player::toWide(options.log)), std::ios::binary);
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  if (!ended) {
    logTo(options.log);
    say("FAIL    user: " + ended.error().text);
    return 1;
  }
  return static_cast<int>(ended.value());
}

int run(const Options& options) {
  if (!options.log.empty()) logTo(options.log);
  // The listener's WebView2 settings, for everything the driver starts: the
  // runtime settings step reads their effect on the browser's command line.
  const auto account = currentAccount();
  ListenerSettings settings = giveListenerSettings(account && account.value().elevated);
  // The page server answers the soak's orders from this file.
  SetEnvironmentVariableW(L"SMOKE_SOAK_ORDERS", soakOrdersFile().c_str());
  auto watch = ProcessWatch::create();
  if (!watch) {
    say("FAIL    start: cannot follow the test edition's processes: " + watch.error().text);
    return 1;
  }
  SmokeRun smoke(options, std::move(watch).value());
  smoke.given(std::move(settings));
  // Start from where a listener starts: nothing of this edition installed.
  closeAll(player::installedExe(), std::chrono::seconds(10));
  for (const std::string& what : removeInstallation()) say("note    could not remove " + what);
  const bool standIn = underWine();
  const bool engine = engineStandIn();
  bool reached = options.fromStep.empty();
  const auto began = Clock::now();
  for (const Step& step : stepsOf(smoke)) {
    if (options.runLimit && Clock::now() - began > *options.runLimit) {
      say(std::string("FAIL    ") + step.name + ": not started: the run's limit of " +
          std::to_string(options.runLimit->count()) + " min has passed");
      smoke.cleanUp(true);
      return 1;
    }
    reached = reached || options.fromStep == step.name;
    if (!reached) {
      say(std::string("skipped ") + step.name + ": before --from-step " + options.fromStep);
      continue;
    }
    if (!play(step, smoke, standIn, engine)) {
      smoke.cleanUp(true);
      return 1;
    }
  }
  smoke.cleanUp(false);
  say("passed  every step");
  return 0;
}

}  // namespace
}  // namespace smoke

int wmain(int argc, wchar_t** argv) {
  // The mute step's helper, started by the driver itself at medium integrity.
  if (argc == 3 && std::wstring(argv[1]) == L"--click-mute-at-medium") {
    return smoke::clickMuteHere(
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10))));
  }
  const auto options = smoke::parse(argc, argv);
  if (options && options->findRuntime) return smoke::findRuntime();
  if (options && !options->endLeftoversOf.empty()) return smoke::endTestEdition(options->endLeftoversOf);
  if (!options) {
    std::fputs(
        "usage: smoke_driver.exe [--timeout <seconds>] [--keep] [--log <file>] [--page-server <command>]\n"
        "                        [--redirect-server <command> [--updates <folder>]] [--end-engine-process "
        "<command>]\n"
        "                        [--from-step \"signed install\"] [--run-minutes <minutes>]\n"
        "                        [--as-user <user> | --expect-standard-user] <test edition .exe>\n"
        "       smoke_driver.exe --find-runtime\n"
        "       smoke_driver.exe --end-test-edition <install folder>\n",
        stderr);
    return 2;
  }
  if (!options->asUser.empty()) {
    // Everything as given, less the user, and the check that it is a standard one.
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
      if (std::wstring(argv[i]) == L"--as-user") {
        ++i;
        continue;
      }
      arguments.emplace_back(argv[i]);
    }
    arguments.insert(arguments.begin(), L"--expect-standard-user");
    return smoke::runAs(*options, arguments);
  }
  // Shortcuts are read through the shell's COM objects.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  const int code = smoke::run(*options);
  CoUninitialize();
  return code;
}
