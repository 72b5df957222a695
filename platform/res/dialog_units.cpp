/*
 * Scales dialog units to pixels, 4 to the horizontal base unit and 8 to the vertical one, rounded
 * to the nearest pixel.
 */
#include "platform/res/dialog_units.h"

#include <cstdint>
#include <limits>

namespace platform::res {

int MulDiv(int number, int numerator, int denominator) {
  // -1 reports failure but is also a proper result, as for -1 * 4 / 4.
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t divisor = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
  bool negative = (product < 0) != (denominator < 0);
  // Rounds halves away from zero: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
  int64_t magnitude = (product < 0 ? -product : product) + divisor / 2;
  int64_t quotient = magnitude / divisor;
  int64_t result = negative ? -quotient : quotient;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}

int DialogUnitsToPixelsX(int dlu, DialogBaseUnits base) { return MulDiv(dlu, base.x, 4); }

int DialogUnitsToPixelsY(int dlu, DialogBaseUnits base) { return MulDiv(dlu, base.y, 8); }

PixelRect MapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits base) {
  return PixelRect{DialogUnitsToPixelsX(x, base), DialogUnitsToPixelsY(y, base), DialogUnitsToPixelsX(cx, base),
                   DialogUnitsToPixelsY(cy, base)};
}

}  // namespace platform::res
