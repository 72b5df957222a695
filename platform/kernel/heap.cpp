// The process heap, with a header on every block so that frees can be checked
// and live blocks counted.
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

namespace {

constexpr uint64_t kLiveMagic = 0x4b4c564f48454150ull;  // block in use
constexpr uint64_t kFreeMagic = 0x46524545424c4f4bull;  // block already freed

struct alignas(16) BlockHeader {
  uint64_t magic;
  uint64_t size;
};

struct ProcessHeap {
  int tag;
};
ProcessHeap g_processHeap{0};

bool IsProcessHeap(HANDLE heap) { return heap == &g_processHeap; }

}  // namespace

HANDLE GetProcessHeap() { return &g_processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!IsProcessHeap(heap) || bytes > (SIZE_T(1) << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (header == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->magic = kLiveMagic;
  header->size = bytes;
  void* data = header + 1;
  if (flags & HEAP_ZERO_MEMORY) std::memset(data, 0, bytes);
  auto& accounting = platform::KernelState::Get().accounting;
  ++accounting.heapBlocks;
  accounting.heapBytes += static_cast<long>(bytes);
  return data;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID mem) {
  if (!IsProcessHeap(heap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (mem == nullptr) return TRUE;
  auto* header = static_cast<BlockHeader*>(mem) - 1;
  if (header->magic != kLiveMagic) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  header->magic = kFreeMagic;
  auto& accounting = platform::KernelState::Get().accounting;
  --accounting.heapBlocks;
  accounting.heapBytes -= static_cast<long>(header->size);
  std::free(header);
  return TRUE;
}
