// Arbitrary bytes as the kernel's type information (FindIteratorLayout),
// read in the reader's own 64 KiB pieces and in small pieces of a size taken
// from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/btf.h>

#include "fuzz/fuzz_check.h"
#include "platform/linux/btf_layout.h"

namespace {

using platform::IteratorLayout;

struct Search {
  bool found = false;
  IteratorLayout layout;
  uint64_t bytesRead = 0;
};

Search Run(const uint8_t* data, size_t size, size_t chunk) {
  Search search;
  const platform::BtfRead read = [&](uint64_t offset, void* buffer, size_t want) -> long {
    // Only what a section can hold is ever asked for.
    FUZZ_CHECK(want > 0 && offset + want <= platform::kMaxBtfBytes);
    if (offset >= size) return 0;
    const size_t n = std::min<size_t>(want, size - offset);
    std::memcpy(buffer, data + offset, n);
    search.bytesRead += n;
    return static_cast<long>(n);
  };
  search.found = FindIteratorLayout(read, &search.layout, chunk);
  return search;
}

bool Same(const IteratorLayout& a, const IteratorLayout& b) {
  return a.targetId == b.targetId && a.taskPid == b.taskPid && a.taskTgid == b.taskTgid && a.fileInode == b.fileInode &&
         a.inodeMode == b.inodeMode && a.inodeIno == b.inodeIno && a.inodeSb == b.inodeSb && a.superDev == b.superDev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Search whole = Run(data, size, 65536);
  // A layout is found only whole; a type id names one of the types, each of
  // which takes at least a btf_type.
  if (whole.found) {
    FUZZ_CHECK(whole.layout.Complete());
    FUZZ_CHECK(whole.layout.targetId <= size / sizeof(btf_type));
  }
  // The strings once, the types once and once a level of unnamed members
  // down, and the header.
  FUZZ_CHECK(whole.bytesRead <= (platform::kMaxUnnamedDepth + 2) * uint64_t{size} + sizeof(btf_header));
  // The pieces the file comes in change nothing.
  const size_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 61;
  const Search pieces = Run(data, size, chunk);
  FUZZ_CHECK(pieces.found == whole.found && Same(pieces.layout, whole.layout));
  return 0;
}
