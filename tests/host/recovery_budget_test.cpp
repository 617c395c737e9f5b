#include "window/portable/recovery_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

using Clock = RecoveryBudget::Clock;
constexpr Clock kMinute{60 * 1000};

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
  for (int k = 0; k < 10; ++k) EXPECT_EQ(recoveryFor(kind(k)), expected[k]) << "kind " << k;
  EXPECT_EQ(recoveryFor(kind(-1)), Recovery::none);
  EXPECT_EQ(recoveryFor(kind(42)), Recovery::none);
}

TEST(RecoveryBudget, ThreeInTenMinutesThenNeverAgain) {
  RecoveryBudget budget;
  const Clock start{5 * kMinute};
  EXPECT_EQ(budget.take(kind(1), start), Recovery::reloadPage);
  EXPECT_EQ(budget.take(kind(6), start + Clock(10)), Recovery::none)
      << "the runtime's own recovery costs nothing";
  EXPECT_EQ(budget.take(kind(2), start + kMinute), Recovery::reloadPage);
  EXPECT_EQ(budget.take(kind(0), start + 9 * kMinute), Recovery::restartProgram);
  EXPECT_EQ(budget.history(), "300000,360000,840000");

  // The fourth within ten minutes of the first: the page crashes at once.
  EXPECT_EQ(budget.take(kind(1), start + 9 * kMinute + Clock(1)), Recovery::none);
  EXPECT_EQ(budget.take(kind(1), start + 60 * kMinute), Recovery::none) << "stopped for good";
}

TEST(RecoveryBudget, FailuresSpreadOverTimeAreAlwaysRecovered) {
  RecoveryBudget budget;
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
  EXPECT_EQ(inherited.take(kind(1), Clock(66000) + 60 * kMinute), Recovery::none) << "stopped for good";
}

// A page that asks for a restart as it loads: each new process inherits the
// history, so the chain stops at the third restart within ten minutes.
TEST(RecoveryBudget, RestartsShareTheBudgetAcrossProcesses) {
  std::string history;
  Clock now{100000};
  int restarts = 0;
  for (int process = 0; process < 10; ++process, now += Clock(2000)) {
    RecoveryBudget budget = RecoveryBudget::fromHistory(history, now);
    if (!budget.takeRestart(now)) break;
    history = budget.history();
    ++restarts;
  }
  EXPECT_EQ(restarts, RecoveryBudget::kMostRecoveries);

  RecoveryBudget spent = RecoveryBudget::fromHistory(history, now);
  EXPECT_FALSE(spent.hasRoom(now)) << "an update is refused before its download";
  EXPECT_EQ(spent.take(kind(1), now), Recovery::none) << "restarts and recoveries count together";
  EXPECT_TRUE(RecoveryBudget::fromHistory(history, now).takeRestart(now + 10 * kMinute))
      << "room again once the window has passed";

  RecoveryBudget crashes = RecoveryBudget::fromHistory(history, now);
  EXPECT_FALSE(crashes.takeRestart(now));
  EXPECT_EQ(crashes.take(kind(1), now + 10 * kMinute), Recovery::reloadPage)
      << "a refused restart does not end recovering for good";
}

TEST(RecoveryBudget, TheRestartIntoAnUpdateAlwaysTakesItsSlot) {
  RecoveryBudget budget;
  ASSERT_TRUE(budget.hasRoom(Clock(0)));
  budget.takeRestartAfterUpdate(Clock(0));
  budget.takeRestart(Clock(1));
  budget.takeRestart(Clock(2));
  ASSERT_FALSE(budget.hasRoom(Clock(3)));
  budget.takeRestartAfterUpdate(Clock(3));  // the download had room when it began
  EXPECT_EQ(budget.history(), "0,1,2,3");
  EXPECT_FALSE(budget.takeRestart(Clock(4)));
}

}  // namespace
}  // namespace player
