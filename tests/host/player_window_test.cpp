// The window's caption: the page's own, or the offline notice while the
// player page waits for its connection, and the page's back with the page.
#include "window/portable/player_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player {
namespace {

constexpr const char* kName =
    "R\xC3\xA1"
    "dio KAMBRUL";
constexpr const char* kOffline =
    "R\xC3\xA1"
    "dio KAMBRUL \xC2\xB7 sem conex\xC3\xA3o";

TEST(OfflineCaption, NamesTheStation) { EXPECT_EQ(offlineCaption(kName), kOffline); }

// One step: the page asks for a caption, or the offline state changes.
struct Step {
  enum Kind { page, offline, online } kind;
  const char* caption = "";
};

TEST(CaptionRule, WhatTheWindowShowsAfterEachStep) {
  struct Case {
    const char* label;
    std::vector<Step> steps;
    std::vector<std::string> shown;  // each caption set, in order
  };
  const Case cases[] = {
      {"the page names songs", {{Step::page, "A"}, {Step::page, "B"}}, {"A", "B"}},
      {"offline, then back: the start's caption returns",
       {{Step::offline}, {Step::online}},
       {kOffline, kName}},
      {"a title asked for while offline waits for the page",
       {{Step::offline}, {Step::page, "A"}, {Step::online}},
       {kOffline, "A"}},
      {"each retry says offline again: shown once",
       {{Step::offline}, {Step::offline}, {Step::online}},
       {kOffline, kName}},
      {"back online without having been offline: nothing", {{Step::online}, {Step::page, "A"}}, {"A"}},
      {"the latest title wins",
       {{Step::page, "A"}, {Step::offline}, {Step::page, "B"}, {Step::page, "C"}, {Step::online}},
       {"A", kOffline, "C"}},
  };
  for (const Case& c : cases) {
    CaptionRule rule(kName);
    std::vector<std::string> shown;
    for (const Step& step : c.steps) {
      const bool changed = step.kind == Step::page ? rule.pageAsked(step.caption)
                                                   : rule.offlineChanged(step.kind == Step::offline);
      if (changed) shown.push_back(rule.shown());
    }
    EXPECT_EQ(shown, c.shown) << c.label;
  }
}

}  // namespace
}  // namespace player
