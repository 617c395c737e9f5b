#pragma once
// Whether a process's handles, GDI and USER objects stayed flat over the
// soak: their growth from a warm sample to the last, judged against
// tolerances below what one object leaked per event of the soak would add.
#include <string>

namespace smoke {

struct Objects {
  long long handles = 0;
  long long gdi = 0;
  long long user = 0;
};

struct GrowthVerdict {
  bool flat = false;
  std::string grown;      // "+3 handles, +0 GDI, -1 USER objects"
  std::string tolerance;  // "within +64 handles, +16 GDI and +16 USER objects"
};

// The soak's tolerances: 100 mutes and 100 minimise/restore cycles leaking
// one handle each, or 20 theme switches one GDI or USER object each, would
// pass them; the browser's own coming and going stays below.
inline constexpr Objects kSoakTolerance{64, 16, 16};

GrowthVerdict judgeGrowth(const Objects& warm, const Objects& last, const Objects& tolerance);

}  // namespace smoke
