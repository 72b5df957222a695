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
// more than the page's use. So the heap grows by one large step at once
// (M_TOP_PAD) and, from the first 2 MiB boundary of the step on, is marked
// for huge pages where the kernel has them: a table of 50,000 entries faults
// in a few pages instead of a thousand or two. Pages never touched cost
// nothing. Returns a block over the heap's free top below that boundary, to
// be freed at the end (null when there is none), so that the tables land
// above it. Should malloc place blocks otherwise, only the gain is lost.
void* PlaceHeapOnHugePages() {
  const uintptr_t before = Break();
  // The free space that ends at the break.
  const size_t top = mallinfo2().keepcost;
  if (top == 0 || top >= before) return nullptr;  // not a heap grown with brk
  mallopt(M_TOP_PAD, kHeapStep);
  void* step = malloc(top + 1);  // more than the top holds, so the heap grows
  mallopt(M_TOP_PAD, kDefaultTopPad);
  free(step);
  const uintptr_t after = Break();
  if (step == nullptr || after < before + kHeapStep) return nullptr;
  // The page at the old break already holds malloc's own record of the step.
  const uintptr_t first = (before + getpagesize() + kHugePage - 1) & ~(kHugePage - 1);
  if (madvise(reinterpret_cast<void*>(first), after - first, MADV_HUGEPAGE) != 0) return nullptr;
  return malloc(first - (before - top));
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
