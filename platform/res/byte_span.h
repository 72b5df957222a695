#pragma once
// A read-only view of bytes owned by someone else (the embedded resources, a
// file buffer). The readers never copy the input; results that point into it
// stay valid only as long as the caller's buffer does.

#include <cstddef>
#include <cstdint>

namespace platform::res {

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool empty() const { return size == 0; }
  const uint8_t* begin() const { return data; }
  const uint8_t* end() const { return data + size; }
};

}  // namespace platform::res
