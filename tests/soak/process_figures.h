// What this process holds: open descriptors and resident memory, read from
// its own proc entry, and the heap in use, from the allocator.
#pragma once

namespace soak {

// Number of open file descriptors, or -1 when they can't be listed.
long OpenDescriptors();
// Hands the allocator's free memory back to the system, so that the resident
// size read next is what is in use, not the high-water mark of a moment with
// many endpoints.
void ReturnFreeMemory();
// Resident set size in KiB (VmRSS), or -1 when it can't be read.
long ResidentKib();
// Bytes the allocator has handed out and not had back: unlike the resident
// size, it doesn't keep the high-water mark of a busy moment.
long HeapInUseKib();

}  // namespace soak
