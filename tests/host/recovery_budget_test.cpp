/*
 * Recoveries from failed browser processes and restarts of the program draw on one shared
 * allowance of three in ten minutes. Times are passed in as plain values, so the tests step
 * through hours without waiting. A RecoveryBudget is asked with take(), takeRestart() or
 * hasRoom(), and its history() text carries the spent slots to the next process, where
 * fromHistory() reads them back. That text must be taken after a grant, or the next process would
 * not know of it.
 */
#include "window/portable/recovery_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

using Clock = RecoveryBudget::Clock;
// Clock counts in milliseconds.
constexpr Clock kMinute{60 * 1000};

// Lets the tests pass numbers that have no named kind, such as -1 and 42.
webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind(int value) {
  return static_cast<webview2::COREWEBVIEW2_PROCESS_FAILED_KIND>(value);
}

TEST(RecoveryBudget, WhatEachKindOfFailureGets) {
  const Recovery expected[] = {
      Recovery::restartProgram,  // 0 browser process exited
      Recovery::reloadPage,      // 1 renderer exited
      Recovery::reloadPage,      // 2 renderer unresponsive
      Recovery::none,           Recovery::none, Recovery::none, Recovery::none,
      Recovery::none,           Recovery::none, Recovery::none,  // 3 to 9: the runtime's own business
  };
  // The position in the table is the kind's number, so its order must not change.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(recoveryFor(kind(k)), expected[k]) << "kind " << k;
  EXPECT_EQ(recoveryFor(kind(-1)), Recovery::none);
  EXPECT_EQ(recoveryFor(kind(42)), Recovery::none);
}

// What each kind of ask gets at each moment, one budget through a bad
// quarter of an hour: refused only while three recoveries lie within the
// last ten minutes, whatever was refused before.
TEST(RecoveryBudget, RefusesOnlyWhileThreeAreRecent) {
  enum class Ask { rendererEnds, browserEnds, runtimeOwn, pageRestart, updateRoom, engineRestart };
  struct Step {
    const char* label;
    Clock at;
    Ask ask;
    bool granted;
  };
  // With the start at minute 5, slots are taken at 5, 6 and 14. At 15 the first is exactly ten
  // minutes old and stops counting, so that ask is granted and 6, 14 and 15 fill the budget. At 16
  // the slot of minute 6 is free again.
  const Clock start{5 * kMinute};
  const Step steps[] = {
      {"first renderer end", start, Ask::rendererEnds, true},
      {"the runtime's own recovery costs nothing", start + Clock(10), Ask::runtimeOwn, false},
      {"second", start + kMinute, Ask::rendererEnds, true},
      {"third: the browser process", start + 9 * kMinute, Ask::browserEnds, true},
      {"fourth within ten minutes of the first", start + 9 * kMinute + Clock(1), Ask::rendererEnds, false},
      {"a page restart meanwhile", start + 9 * kMinute + Clock(2), Ask::pageRestart, false},
      {"an update meanwhile", start + 9 * kMinute + Clock(3), Ask::updateRoom, false},
      {"a new engine meanwhile", start + 9 * kMinute + Clock(4), Ask::engineRestart, false},
      {"one moment before the first ages out", start + 10 * kMinute - Clock(1), Ask::rendererEnds, false},
      {"the first aged out: recovered again", start + 10 * kMinute, Ask::rendererEnds, true},
      {"full again", start + 10 * kMinute + Clock(1), Ask::pageRestart, false},
      {"the second aged out: the page's restart", start + 11 * kMinute, Ask::pageRestart, true},
      {"an hour later, an update has room", start + 60 * kMinute, Ask::updateRoom, true},
      {"and a new engine its restart", start + 60 * kMinute, Ask::engineRestart, true},
      {"and a browser end its restart", start + 61 * kMinute, Ask::browserEnds, true},
  };
  RecoveryBudget budget;
  for (const Step& step : steps) {
    bool granted = false;
    switch (step.ask) {
      case Ask::rendererEnds: granted = budget.take(kind(1), step.at) == Recovery::reloadPage; break;
      case Ask::browserEnds: granted = budget.take(kind(0), step.at) == Recovery::restartProgram; break;
      // Expected to be false: the runtime handles this kind itself. If it took a slot, the third
      // recovery at minute 14 would be refused.
      case Ask::runtimeOwn: granted = budget.take(kind(6), step.at) != Recovery::none; break;
      case Ask::pageRestart:
      case Ask::engineRestart: granted = budget.takeRestart(step.at); break;
      // Only asks and takes nothing, so the engine restart at the same moment still finds all its
      // room.
      case Ask::updateRoom: granted = budget.hasRoom(step.at); break;
    }
    EXPECT_EQ(granted, step.granted) << step.label;
  }
}

// However often failures and restarts are asked for, and through however many
// restarted processes, no ten minutes ever hold more than three recoveries.
TEST(RecoveryBudget, NeverMoreThanThreeInAnyTenMinutes) {
  // From asks far denser than the budget allows to one every four minutes, which it can always
  // grant.
  for (const Clock every : {Clock(500), Clock(7000), 2 * kMinute, 4 * kMinute}) {
    for (const bool restartsBetween : {false, true}) {
      std::vector<Clock> granted;
      std::string history;
      RecoveryBudget budget;
      for (Clock now{0}; now < 120 * kMinute; now += every) {
        // A restarted process starts from the history its parent left.
        if (restartsBetween) budget = RecoveryBudget::fromHistory(history, now);
        // Failures and restarts take turns, so a separate count for each would let through more
        // than three and fail below.
        const bool took =
            (now / every) % 2 == 0 ? budget.take(kind(0), now) != Recovery::none : budget.takeRestart(now);
        if (took) granted.push_back(now);
        history = budget.history();
      }
      // Grants i and i + 3 must lie at least a window apart, which means that no four fall within
      // ten minutes. Adding on the left avoids an unsigned size going below zero when few were
      // granted.
      for (std::size_t i = 0; i + RecoveryBudget::kMostRecoveries < granted.size(); ++i)
        EXPECT_GE(granted[i + RecoveryBudget::kMostRecoveries] - granted[i], RecoveryBudget::kWindow)
            << "every " << every.count() << " ms, restarts between: " << restartsBetween;
      // The four-minute pace sets this bound: it asks 30 times in two hours and every ask is
      // granted.
      EXPECT_GE(granted.size(), 30u) << "recovering goes on for the two hours, every " << every.count()
                                     << " ms, restarts between: " << restartsBetween;
    }
  }
}

TEST(RecoveryBudget, FailuresSpreadOverTimeAreAlwaysRecovered) {
  RecoveryBudget budget;
  // Each day uses up all three slots, 30 recoveries in total, so a limit over the budget's whole
  // life would show here.
  for (int day = 0; day < 10; ++day) {
    const Clock morning = day * 24 * 60 * kMinute;
    EXPECT_EQ(budget.take(kind(1), morning), Recovery::reloadPage) << "day " << day;
    EXPECT_EQ(budget.take(kind(1), morning + 4 * kMinute), Recovery::reloadPage) << "day " << day;
    EXPECT_EQ(budget.take(kind(1), morning + 8 * kMinute), Recovery::reloadPage) << "day " << day;
  }
  // Exactly ten minutes after the first of three, that one no longer counts.
  RecoveryBudget edge;
  for (Clock at : {Clock(0), kMinute, 2 * kMinute}) ASSERT_EQ(edge.take(kind(1), at), Recovery::reloadPage);
  EXPECT_EQ(edge.take(kind(1), 10 * kMinute), Recovery::reloadPage);
}

TEST(RecoveryBudget, HistoryHandedToARestartedProgram) {
  struct Case {
    const char* label;
    const char* history;
    Clock now;
    const char* kept;
  };
  // At minute 19, or 1140000 ms, the window reaches back to 540000. So 600000 is kept and 500000
  // is dropped. An entry must be a number as a whole: 700000x is not read as 700000.
  const Case cases[] = {
      {"nothing yet", "", 19 * kMinute, ""},
      {"recent ones kept", "600000,660000", 19 * kMinute, "600000,660000"},
      {"older than ten minutes dropped", "500000,660000", 19 * kMinute, "660000"},
      {"later than now dropped", "660000,9999999", 19 * kMinute, "660000"},
      {"unreadable entries dropped", "abc,660000,,-5,1e3,700000x", 19 * kMinute, "660000"},
      {"put in order", "700000,660000", 19 * kMinute, "660000,700000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecoveryBudget::fromHistory(c.history, c.now).history(), c.kept) << c.label;

  // Three restarts inherited: the browser that dies at every start gets no fourth.
  RecoveryBudget inherited = RecoveryBudget::fromHistory("60000,62000,64000", Clock(66000));
  EXPECT_EQ(inherited.take(kind(0), Clock(66000)), Recovery::none);
  // At 666000 even the newest inherited entry, 64000, is 602000 ms old.
  EXPECT_EQ(inherited.take(kind(1), Clock(66000) + 10 * kMinute), Recovery::reloadPage)
      << "recovered again once the inherited three aged out";
}

// A page that asks for a restart as it loads: each new process inherits the
// history, so the chain stops at the third restart within ten minutes.
TEST(RecoveryBudget, RestartsShareTheBudgetAcrossProcesses) {
  std::string history;
  Clock now{100000};
  int restarts = 0;
  for (int process = 0; process < 10; ++process, now += Clock(2000)) {
    RecoveryBudget budget = RecoveryBudget::fromHistory(history, now);
    // Grants fall at 100000, 102000 and 104000, and the fourth process is refused. Leaving the
    // loop here skips the step, so now stays at 106000 for the checks below.
    if (!budget.takeRestart(now)) break;
    // Saved only after the restart was taken, so the next process counts it as well.
    history = budget.history();
    ++restarts;
  }
  EXPECT_EQ(restarts, RecoveryBudget::kMostRecoveries);

  RecoveryBudget spent = RecoveryBudget::fromHistory(history, now);
  EXPECT_FALSE(spent.hasRoom(now)) << "an update is refused before its download";
  EXPECT_EQ(spent.take(kind(1), now), Recovery::none) << "restarts and recoveries count together";
  // By 706000 the newest restart, at 104000, has left the window.
  EXPECT_TRUE(RecoveryBudget::fromHistory(history, now).takeRestart(now + 10 * kMinute))
      << "room again once the window has passed";

  RecoveryBudget crashes = RecoveryBudget::fromHistory(history, now);
  // The refusal must leave no entry of its own behind and no lasting stop, which the next check
  // shows ten minutes later.
  EXPECT_FALSE(crashes.takeRestart(now));
  EXPECT_EQ(crashes.take(kind(1), now + 10 * kMinute), Recovery::reloadPage)
      << "a refused restart does not end recovering for good";
}

TEST(RecoveryBudget, TheRestartIntoAnUpdateAlwaysTakesItsSlot) {
  RecoveryBudget budget;
  ASSERT_TRUE(budget.hasRoom(Clock(0)));
  budget.takeRestartAfterUpdate(Clock(0));
  // Fills the two remaining slots; the check of hasRoom() below confirms that both were granted.
  budget.takeRestart(Clock(1));
  budget.takeRestart(Clock(2));
  ASSERT_FALSE(budget.hasRoom(Clock(3)));
  // Recorded without asking for room, so the history can hold four entries, one more than the
  // usual limit. Later asks still count it.
  budget.takeRestartAfterUpdate(Clock(3));  // the download had room when it began
  EXPECT_EQ(budget.history(), "0,1,2,3");
  EXPECT_FALSE(budget.takeRestart(Clock(4)));
}

}  // namespace
}  // namespace player
