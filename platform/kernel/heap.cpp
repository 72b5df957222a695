// The process heap. The layer keeps the set of live blocks, so that a free of
// anything else is refused without touching it, and counts them.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

namespace {

// Holds the size for the accounting; aligned so the block after it is too.
struct alignas(16) BlockHeader {
  uint64_t size;
};

struct ProcessHeap {
  int tag;
};
ProcessHeap g_processHeap{0};

bool IsProcessHeap(HANDLE heap) { return heap == &g_processHeap; }

// Large blocks get a sixteenth more room than asked: endpoint tables are
// allocated and freed every refresh, and one a few rows longer than the last
// then fits where the last one was instead of taking a new place.
constexpr SIZE_T kLargeBlock = SIZE_T{256} << 10;
SIZE_T WithRoom(SIZE_T bytes) { return bytes >= kLargeBlock ? bytes + bytes / 16 : bytes; }

}  // namespace

HANDLE GetProcessHeap() { return &g_processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!IsProcessHeap(heap) || bytes > (SIZE_T(1) << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + WithRoom(bytes)));
  if (header == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->size = bytes;
  void* data = header + 1;
  if (flags & HEAP_ZERO_MEMORY) std::memset(data, 0, bytes);
  platform::KernelState& state = platform::KernelState::Get();
  try {
    state.liveHeapBlocks.insert(data);
  } catch (const std::bad_alloc&) {
    // No room to remember the block: the allocation fails as a whole.
    std::free(header);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& accounting = state.accounting;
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
  // Only a block known to be live is touched: a freed block's header is gone.
  platform::KernelState& state = platform::KernelState::Get();
  if (state.liveHeapBlocks.erase(mem) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::function<void()> release;
  if (auto it = state.blockReleases.find(mem); it != state.blockReleases.end()) {
    release = std::move(it->second);
    state.blockReleases.erase(it);
  }
  auto* header = static_cast<BlockHeader*>(mem) - 1;
  auto& accounting = state.accounting;
  --accounting.heapBlocks;
  accounting.heapBytes -= static_cast<long>(header->size);
  std::free(header);
  if (release) release();
  return TRUE;
}

bool platform::SetBlockRelease(const void* block, std::function<void()> release) {
  KernelState& state = KernelState::Get();
  if (state.liveHeapBlocks.count(block) == 0) return false;
  state.blockReleases[block] = std::move(release);
  return true;
}
