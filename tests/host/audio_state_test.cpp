/*
 * Feeds minimise and audio events to a MemoryTarget and checks what it asks for after each: low
 * once minimised and silent, normal when either ends, nothing when the level stands. The first
 * test compares chosen runs with written-out answers; the second walks through every short
 * sequence, keeping its own record of the level in force. Both expect a new target to start shown,
 * silent and at normal.
 */
#include "window/portable/audio_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

// A run of events, written "min", "restore", "play", "silent"; gives the
// calls made, "low" or "normal" for each event ("-" for none).
std::vector<std::string> run(const std::vector<std::string>& events) {
  // One target serves the whole run, so each answer depends on the events before it.
  MemoryTarget target;
  std::vector<std::string> calls;
  for (const std::string& event : events) {
    std::optional<MemoryLevel> level;
    if (event == "min") level = target.minimisedChanged(true);
    if (event == "restore") level = target.minimisedChanged(false);
    if (event == "play") level = target.audioChanged(true);
    if (event == "silent") level = target.audioChanged(false);
    calls.push_back(!level ? "-" : *level == MemoryLevel::low ? "low" : "normal");
  }
  return calls;
}

using Calls = std::vector<std::string>;

TEST(MemoryTarget, LowOnlyWhileMinimisedAndSilent) {
  struct Case {
    const char* label;
    std::vector<std::string> events;
    Calls expected;
  };
  // In "minimised while playing", the first two events leave the level at normal; silence then
  // meets both conditions and gives low, and restoring gives normal.
  const Case cases[] = {
      {"minimised while silent", {"min", "restore"}, {"low", "normal"}},
      {"audio starts while minimised", {"min", "play", "silent"}, {"low", "normal", "low"}},
      {"minimised while playing", {"play", "min", "silent", "restore"}, {"-", "-", "low", "normal"}},
      {"restored while playing", {"play", "min", "restore", "silent"}, {"-", "-", "-", "-"}},
      {"playing and silence in a shown window", {"play", "silent", "play"}, {"-", "-", "-"}},
      {"repeated events change nothing", {"min", "min", "silent", "silent"}, {"low", "-", "-", "-"}},
      {"restore without a minimise", {"restore"}, {"-"}},
      {"started minimised, then the page plays",
       {"min", "play", "restore", "min"},
       {"low", "normal", "-", "-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.events), c.expected) << c.label;
}

TEST(MemoryTarget, NeverLowWhileAudioPlays) {
  // Every sequence of four events: whenever the page plays, the level in
  // force is normal, and a level is asked for only when it changes.
  const char* const kinds[] = {"min", "restore", "play", "silent"};
  // Each number below 256 is read as four base-4 digits, lowest first: 6 is 2 + 1 * 4, so it runs
  // play, restore, min, min.
  for (int sequence = 0; sequence < 4 * 4 * 4 * 4; ++sequence) {
    MemoryTarget target;
    bool playing = false;
    MemoryLevel inForce = MemoryLevel::normal;
    std::string label;
    for (int step = 0, rest = sequence; step < 4; ++step, rest /= 4) {
      const std::string kind = kinds[rest % 4];
      label += kind + " ";
      std::optional<MemoryLevel> asked;
      if (kind == "min") asked = target.minimisedChanged(true);
      if (kind == "restore") asked = target.minimisedChanged(false);
      // The comma binds more loosely than the assignments, so asked takes the answer and playing
      // changes under the same condition.
      if (kind == "play") asked = target.audioChanged(true), playing = true;
      if (kind == "silent") asked = target.audioChanged(false), playing = false;
      if (asked) {
        // With inForce starting at normal, a first request for normal fails too.
        EXPECT_NE(*asked, inForce) << label;
        inForce = *asked;
      }
      if (playing) {
        EXPECT_EQ(inForce, MemoryLevel::normal) << label;
      }
    }
  }
}

}  // namespace
}  // namespace player
