/*
 * Compares two samples of a process's object counts kind by kind and puts the growth and the
 * limits into words. Each kind has to stay within its own tolerance; room left in one does not
 * make up for another.
 */
#include "smoke/portable/object_growth.h"

namespace smoke {
namespace {

// to_string writes the minus itself, so only zero and above need a sign.
std::string signedNumber(long long value) { return (value >= 0 ? "+" : "") + std::to_string(value); }

}  // namespace

GrowthVerdict judgeGrowth(const Objects& warm, const Objects& last, const Objects& tolerance) {
  const Objects grew{last.handles - warm.handles, last.gdi - warm.gdi, last.user - warm.user};
  GrowthVerdict verdict;
  // The limits are inclusive and shrinking passes: with a tolerance of 64, going from 100 to 164
  // handles is flat and 165 is not.
  verdict.flat =
      grew.handles <= tolerance.handles && grew.gdi <= tolerance.gdi && grew.user <= tolerance.user;
  verdict.grown = signedNumber(grew.handles) + " handles, " + signedNumber(grew.gdi) + " GDI, " +
                  signedNumber(grew.user) + " USER objects";
  verdict.tolerance = "within " + signedNumber(tolerance.handles) + " handles, " +
                      signedNumber(tolerance.gdi) + " GDI and " + signedNumber(tolerance.user) +
                      " USER objects";
  return verdict;
}

}  // namespace smoke
