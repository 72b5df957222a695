#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "tools/snapshot_command.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
constexpr size_t kHeapStep = size_t{256} << 20;
constexpr size_t kDefaultTopPad = size_t{128} << 10;

uintptr_t Break() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

// A fresh page of heap costs a fault, which on a virtual machine costs far
// more than the page's use. So the heap takes one large step at once and,
// from the first 2 MiB boundary of the step on, is backed by huge pages
// where the kernel has them: a table of 50,000 entries faults in a few
// pages instead of a thousand or two. Pages never touched cost nothing.
// Returns the block that covers the heap below that boundary, to be freed
// at the end (null when there is none): blocks are carved from there
// upward, so every later one lands on huge pages.
void* PlaceHeapOnHugePages() {
  const uintptr_t before = Break();
  const size_t top = mallinfo2().keepcost;
  if (top == 0 || top >= before) return nullptr;  // not a heap grown with brk
  // One byte more than the top holds makes it grow; the new top starts
  // right after the block, within a page of the old break.
  mallopt(M_TOP_PAD, kHeapStep);
  void* step = malloc(top + 1);
  mallopt(M_TOP_PAD, kDefaultTopPad);
  const uintptr_t after = Break();
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(step) - 2 * sizeof(size_t);
  free(step);
  if (step == nullptr || chunk != before - top || after < before + kHeapStep) return nullptr;
  const uintptr_t first = (before + getpagesize() + kHugePage - 1) & ~(kHugePage - 1);
  if (madvise(reinterpret_cast<void*>(first), after - first, MADV_HUGEPAGE) != 0) return nullptr;
  // From the top's start to the boundary: untouched but for its header,
  // which lies below.
  return malloc(first - chunk - sizeof(size_t));
}

}  // namespace

int main(int argc, char** argv) {
  // A table request, or a watch tick, builds about what the last one freed:
  // the memory is kept for it rather than handed back, so that its pages
  // don't fault in again each time.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  void* below = PlaceHeapOnHugePages();
  const int status = RunSnapshotCommand(argc, argv, std::cout, std::cerr, STDOUT_FILENO);
  free(below);
  return status;
}
