#include "update/portable/download_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace player {
namespace {

// The reports a download of `length` passes on when it reads `pieces`
// bytes at a time, as received counts.
std::vector<std::uint64_t> toldWhileReading(std::optional<std::uint64_t> length, std::uint64_t total,
                                            std::uint64_t pieces) {
  ProgressSteps steps;
  std::vector<std::uint64_t> told;
  for (std::uint64_t received = 0;; received = std::min(total, received + pieces)) {
    if (steps.worthTelling({received, length})) told.push_back(received);
    if (received == total) break;
  }
  return told;
}

TEST(ProgressSteps, TellsTheFirstThenEachStepAndTheEnd) {
  // 1 MB read 4 KiB at a time: about 250 pieces, at most one report a step.
  const std::vector<std::uint64_t> told = toldWhileReading(1'000'000, 1'000'000, 4096);
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front(), 0u) << "under way before the first byte";
  EXPECT_EQ(told.back(), 1'000'000u) << "the end is told";
  EXPECT_LE(told.size(), ProgressSteps::kSteps + 1);
  EXPECT_GE(told.size(), ProgressSteps::kSteps / 2) << "the bar moves all along";

  // A large file in small pieces still gives no more than a report a step.
  EXPECT_LE(toldWhileReading(512ull << 20, 512ull << 20, 16384).size(), ProgressSteps::kSteps + 1);
}

TEST(ProgressSteps, Cases) {
  struct Case {
    const char* label;
    std::vector<DownloadProgress> reports;
    std::vector<bool> told;
  };
  constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"no length: only the first", {{0, {}}, {5000, {}}, {900'000, {}}}, {true, false, false}},
      {"a zero length counts as none", {{0, 0}, {10, 0}}, {true, false}},
      {"same step twice: once", {{0, 1000}, {2, 1000}, {5, 1000}, {10, 1000}}, {true, false, true, true}},
      {"a length shorter than the steps", {{0, 7}, {1, 7}, {1, 7}, {7, 7}}, {true, true, false, true}},
      {"more than announced stays at the end", {{1000, 1000}, {5000, 1000}}, {true, false}},
      {"the largest length a header can give",
       {{0, huge}, {huge / 2, huge}, {huge, huge}},
       {true, true, true}},
  };
  for (const Case& c : cases) {
    ProgressSteps steps;
    std::vector<bool> told;
    for (const DownloadProgress& report : c.reports) told.push_back(steps.worthTelling(report));
    EXPECT_EQ(told, c.told) << c.label;
  }
}

}  // namespace
}  // namespace player
