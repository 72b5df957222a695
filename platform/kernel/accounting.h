// What the layer holds on the program's behalf. A lookup that released
// everything leaves these figures where they were before it.
#pragma once

namespace platform {

struct Accounting {
  long heapBlocks = 0;  // live blocks on the process heap
  long heapBytes = 0;   // their total size
  long handles = 0;     // open snapshot and process handles
  long moduleRefs = 0;  // references taken by LoadLibraryA and not yet freed

  bool operator==(const Accounting& o) const {
    return heapBlocks == o.heapBlocks && heapBytes == o.heapBytes && handles == o.handles && moduleRefs == o.moduleRefs;
  }
  bool operator!=(const Accounting& o) const { return !(*this == o); }
};

Accounting CurrentAccounting();

}  // namespace platform
