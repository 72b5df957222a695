// C runtime extras the system code uses.
#pragma once

#ifdef _WIN32
#include <stdlib.h>
#else
// Writes value in the given radix (2 to 36) into buffer, with a leading '-'
// for negative values in radix 10, and returns buffer.
char* _itoa(int value, char* buffer, int radix);

#endif  // _WIN32
