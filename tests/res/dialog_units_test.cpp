/*
 * Checks the rounding of MulDiv, then the conversions from dialog units to pixels built on the
 * same arithmetic. Horizontal units are a quarter of the base width and vertical ones an eighth of
 * the base height, with 6 x 13 as the default base.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/res/dialog_units.h"

namespace platform::res {
namespace {

TEST(DialogUnitsTest, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // A result of -1 is ambiguous: it reports a zero denominator or an overflow, yet is also the
  // rounded value of -1 * 1 / 2. The last case fits only if the product is held in more than 32
  // bits.
  for (const Case& c : {
           Case{419, 6, 4, 629},   // 628.5
           Case{258, 13, 8, 419},  // 419.25
           Case{1, 1, 2, 1},
           Case{3, 1, 2, 2},
           Case{-1, 1, 2, -1},
           Case{-3, 1, 2, -2},
           Case{1, 1, -2, -1},
           Case{-7, 3, -4, 5},  // 5.25
           Case{10, 1, 3, 3},
           Case{0, 5, 7, 0},
           Case{5, 3, 0, -1},        // no denominator
           Case{INT_MAX, 2, 1, -1},  // does not fit
           Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
       }) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

TEST(DialogUnitsTest, TemplateUnitsToPixelsAt96Dpi) {
  EXPECT_EQ(DialogUnitsToPixelsX(419), 629);
  EXPECT_EQ(DialogUnitsToPixelsY(258), 419);
  EXPECT_EQ(DialogUnitsToPixelsX(4), 6);
  EXPECT_EQ(DialogUnitsToPixelsY(8), 13);

  // Position and size are each converted on their own, so 7 units become 11 pixels on both axes,
  // from different fractions.
  PixelRect list = MapDialogRect(7, 7, 405, 235);
  EXPECT_EQ(list.x, 11);        // 10.5
  EXPECT_EQ(list.y, 11);        // 11.375
  EXPECT_EQ(list.width, 608);   // 607.5
  EXPECT_EQ(list.height, 382);  // 381.875

  PixelRect logo = MapDialogRect(386, 245, 21, 20);
  EXPECT_EQ(logo.x, 579);
  EXPECT_EQ(logo.y, 398);
  EXPECT_EQ(logo.width, 32);   // 31.5
  EXPECT_EQ(logo.height, 33);  // 32.5
}

TEST(DialogUnitsTest, OtherBaseUnitsScale) {
  // 120 dpi: 8 pt "MS Shell Dlg" gives base units of 7 x 16.
  DialogBaseUnits large{7, 16};
  // 419 * 7 / 4, where the default base would give 629.
  EXPECT_EQ(DialogUnitsToPixelsX(419, large), 733);  // 733.25
  EXPECT_EQ(DialogUnitsToPixelsY(258, large), 516);
}

}  // namespace
}  // namespace platform::res
