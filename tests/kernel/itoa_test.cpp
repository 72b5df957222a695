#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/crt/crt.h"

namespace {

std::string Itoa(int value, int radix) {
  char buffer[40];
  return _itoa(value, buffer, radix);
}

// Decimal, as printf writes it, across every digit count and both ends.
TEST(ItoaTest, DecimalMatchesPrintf) {
  for (int value : {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 65536, 123456789, INT_MAX, -1, -10, -65535,
                    INT_MIN + 1, INT_MIN}) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", value);
    EXPECT_EQ(Itoa(value, 10), expected) << value;
  }
}

struct RadixCase {
  int value;
  int radix;
  const char* text;
};

// Other radices print the bit pattern, without a sign.
const RadixCase kRadixCases[] = {
    {255, 16, "ff"},         {-1, 16, "ffffffff"}, {5, 2, "101"}, {35, 36, "z"},
    {-10, 8, "37777777766"}, {7, 1, ""},           {7, 37, ""},
};

TEST(ItoaTest, OtherRadicesPrintTheBitPattern) {
  for (const RadixCase& c : kRadixCases) EXPECT_EQ(Itoa(c.value, c.radix), c.text) << c.value << " radix " << c.radix;
}

}  // namespace
