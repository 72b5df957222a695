// Unsigned decimal numbers as the kernel prints them (inodes, slots).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Digits only, no sign or blanks; false when empty or above 2^64 - 1.
inline bool ParseDecimal64(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

}  // namespace platform
