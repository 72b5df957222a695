#include "platform/crt/crt.h"

char* _itoa(int value, char* buffer, int radix) {
  if (buffer == nullptr) return buffer;
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Other radices print the bit pattern, as the C runtime does.
  bool negative = radix == 10 && value < 0;
  unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  char reversed[33];
  int n = 0;
  if (radix == 10) {
    // A constant divisor: two ports per table row go through here.
    do {
      reversed[n++] = static_cast<char>('0' + magnitude % 10u);
      magnitude /= 10u;
    } while (magnitude != 0);
  } else {
    do {
      reversed[n++] = kDigits[magnitude % static_cast<unsigned int>(radix)];
      magnitude /= static_cast<unsigned int>(radix);
    } while (magnitude != 0);
  }
  char* out = buffer;
  if (negative) *out++ = '-';
  while (n > 0) *out++ = reversed[--n];
  *out = '\0';
  return buffer;
}
