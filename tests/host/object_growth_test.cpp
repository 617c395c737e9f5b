#include "smoke/portable/object_growth.h"

#include <gtest/gtest.h>

namespace smoke {
namespace {

// Flat within each tolerance, whatever the others do; one over its own
// tolerance is growth, shrinking never is.
TEST(ObjectGrowth, EachKindAgainstItsOwnTolerance) {
  struct Case {
    Objects last;
    bool flat;
    const char* grown;
  };
  const Objects warm{400, 30, 20};
  for (const Case& c : {Case{{400, 30, 20}, true, "+0 handles, +0 GDI, +0 USER objects"},
                        Case{{464, 46, 36}, true, "+64 handles, +16 GDI, +16 USER objects"},
                        Case{{350, 10, 5}, true, "-50 handles, -20 GDI, -15 USER objects"},
                        // One leaked handle per mute click: 100 more.
                        Case{{500, 30, 20}, false, "+100 handles, +0 GDI, +0 USER objects"},
                        // One GDI object per theme switch: 20 more.
                        Case{{400, 50, 20}, false, "+0 handles, +20 GDI, +0 USER objects"},
                        Case{{400, 30, 37}, false, "+0 handles, +0 GDI, +17 USER objects"}}) {
    const GrowthVerdict verdict = judgeGrowth(warm, c.last, kSoakTolerance);
    EXPECT_EQ(verdict.flat, c.flat) << c.grown;
    EXPECT_EQ(verdict.grown, c.grown);
    EXPECT_EQ(verdict.tolerance, "within +64 handles, +16 GDI and +16 USER objects");
  }
}

}  // namespace
}  // namespace smoke
