// What this process holds: open descriptors and resident memory, read from
// its own proc entry, and the heap in use, from the allocator.
#pragma once

namespace platform {
class KernelReader;
}

namespace soak {

// The open descriptors, with the toolkit's told apart from the program's.
// Qt's raster paint engine paints on Qt's global thread pool, which starts a
// thread when a paint needs one, up to one per core. Every thread of a Qt
// pool (named "Thread (pooled)") holds one eventfd, the wakeup of its event
// dispatcher, made before the thread takes its first task and closed as it
// ends. Those eventfds come and go with the pool, not with the program.
struct DescriptorFigures {
  long all = -1;  // -1 when they can't be listed
  long eventfds = 0;
  long poolThreads = 0;
  // All, less one eventfd for each pool thread: never a descriptor of any
  // other kind, and never more eventfds than there are.
  long Own() const;
};

// From the reader's "self" entry. The listing's own descriptor is counted
// too, the same at every reading. Exact while no pool thread is part-way
// through starting or ending: the soak reads it between ticks, when every
// paint has waited for its tasks, and keeps the pool's threads.
DescriptorFigures ReadDescriptorFigures(const platform::KernelReader& reader);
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
