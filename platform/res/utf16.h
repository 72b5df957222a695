#pragma once
// UTF-16LE (as stored in resources) to UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::res {

// Converts count code units read little-endian from bytes; unpaired
// surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t count);

}  // namespace platform::res
