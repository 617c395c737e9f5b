// The restart into a newer browser engine: when it happens, and when never.
#include "window/portable/engine_restart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace player {
namespace {

using Clock = EngineRestart::Clock;

struct Event {
  int second;         // on the shared clock
  std::string words;  // see play()
};

struct Case {
  const char* label;
  std::vector<Event> events;
  std::vector<std::string> expected;  // one per event
  bool audioKnown = true;
  std::string budgetHistory = "";
};

std::string stepText(const EngineRestart::Step& step) {
  if (step.restart) return "restart";
  if (step.checkAgainIn) return "in " + std::to_string(step.checkAgainIn->count() / 1000) + "s";
  return "wait";
}

// Plays the events, the program's clock starting at second 0, and gives what
// each one led to: after every event the window asks for the next step
// ("restart", "in <n>s" for a timer, "wait" for the next event); "new <v>"
// the engine version <v> announced ("passed over" when refused); "budget"
// the budget's history. "min", "restore", "play", "silent"; "update" and
// "update-done" an update starting and ending; "put-off" the restart handed
// out found an update begun meanwhile; "tick" only the check.
std::vector<std::string> play(const Case& c) {
  // The history as the program that started this one left it, read at the
  // first event.
  RecoveryBudget budget =
      RecoveryBudget::fromHistory(c.budgetHistory, Clock(c.events.front().second * 1000LL));
  EngineRestart rule{Clock(0)};
  rule.audioKnown(c.audioKnown);
  bool updateRunning = false;
  std::vector<std::string> results;
  for (const Event& event : c.events) {
    const Clock now(event.second * 1000LL);
    const std::string& w = event.words;
    if (w == "budget") {
      results.push_back(budget.history());
      continue;
    }
    if (w.rfind("new ", 0) == 0 && !rule.newVersionReady(w.substr(4))) {
      results.push_back("passed over");
      continue;
    }
    if (w == "min" || w == "restore") rule.windowMinimised(w == "min");
    if (w == "play" || w == "silent") rule.audioChanged(w == "play", now);
    if (w == "update" || w == "update-done") updateRunning = w == "update";
    if (w == "put-off") rule.putOff(budget);
    results.push_back(stepText(rule.next(now, updateRunning, budget)));
  }
  return results;
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(play(c), c.expected) << c.label;
}

TEST(EngineRestart, WaitsForAQuietMoment) {
  check({
      {"minimised and silent: at once", {{0, "min"}, {5, "new 120"}}, {"wait", "restart"}},
      {"a page that never played: the minute counts from the start",
       {{10, "new 120"}, {59, "tick"}, {60, "tick"}},
       {"in 50s", "in 1s", "restart"}},
      {"a shown window: a whole minute after the sound stopped",
       {{0, "play"}, {30, "new 120"}, {40, "silent"}, {99, "tick"}, {100, "tick"}},
       {"wait", "wait", "in 60s", "in 1s", "restart"}},
      {"sound again within the minute starts it over",
       {{0, "new 120"}, {30, "play"}, {31, "silent"}, {90, "tick"}, {91, "tick"}},
       {"in 60s", "wait", "in 60s", "in 1s", "restart"}},
      {"never while the page plays, minimised or not",
       {{0, "min"}, {1, "play"}, {2, "new 120"}, {600, "restore"}, {900, "min"}, {901, "silent"}},
       {"wait", "wait", "wait", "wait", "wait", "restart"}},
      {"minimised within the minute: at once",
       {{0, "play"}, {10, "new 120"}, {20, "silent"}, {30, "min"}},
       {"wait", "wait", "in 60s", "restart"}},
      {"restored while it plays: the minute from the sound's end",
       {{0, "min"}, {0, "play"}, {10, "new 120"}, {20, "restore"}, {30, "silent"}, {90, "tick"}},
       {"wait", "wait", "wait", "wait", "in 60s", "restart"}},
  });
}

TEST(EngineRestart, ARuntimeThatCannotTellTheSoundCountsOnlyAMinimisedWindow) {
  check({
      {"shown: never, however long",
       {{0, "new 120"}, {3600, "tick"}, {3601, "min"}},
       {"wait", "wait", "restart"},
       false},
      {"minimised: at once", {{0, "min"}, {1, "new 120"}}, {"wait", "restart"}, false},
  });
}

TEST(EngineRestart, OneRestartAtATimeAndAgainWhileTheBudgetHasRoom) {
  check({
      {"a second announcement, before or after the restart, is passed over",
       {{0, "new 120"}, {1, "new 121"}, {1, "min"}, {2, "new 122"}, {3, "tick"}},
       {"in 60s", "passed over", "restart", "passed over", "wait"}},
      // Started by a restart for a new engine that brought the old one back
      // (the old browser process outlived the wait): the next news restarts
      // again, as any other, the budget's slots counting the restarts before.
      {"still on the old engine after two restarts: a third",
       {{1, "min"}, {2, "new 120"}, {3, "budget"}},
       {"wait", "restart", "0,500,2000"},
       true,
       "0,500"},
      {"nor when the running version cannot be read", {{0, "min"}, {1, "new "}}, {"wait", "restart"}},
      {"after three: the next once the oldest has aged out, never a loop",
       {{1, "min"}, {2, "new 120"}, {599, "tick"}, {601, "tick"}},
       {"wait", "in 60s", "in 60s", "restart"},
       true,
       "0,500,800"},
  });
}

TEST(EngineRestart, NeverDuringAnUpdateAndInsideTheRecoveryBudget) {
  check({
      {"an update under way: looked at again later, no slot taken",
       {{0, "min"},
        {1, "update"},
        {2, "new 120"},
        {62, "tick"},
        {63, "budget"},
        {70, "update-done"},
        {71, "budget"}},
       {"wait", "wait", "in 60s", "in 60s", "", "restart", "70000"}},
      {"an update begun between the decision and the restart: the restart waits for its end",
       {{0, "min"},
        {1, "new 120"},
        {2, "update"},
        {2, "put-off"},
        {3, "budget"},
        {62, "tick"},
        {70, "update-done"},
        {71, "budget"},
        {72, "tick"}},
       {"wait", "restart", "wait", "in 60s", "", "in 60s", "restart", "70000", "wait"}},
      {"a spent budget: no restart until a slot frees, and crashes keep their recoveries",
       {{3, "min"}, {4, "new 120"}, {599, "tick"}, {600, "tick"}, {601, "budget"}},
       {"wait", "in 60s", "in 60s", "restart", "1000,2000,600000"},
       true,
       "0,1000,2000"},
  });
}

}  // namespace
}  // namespace player
