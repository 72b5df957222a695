// operator new with a failure on demand, for test programs only: the shipped
// programs don't link it. Blocks come from malloc and go back with free, so
// the replaced new and delete always match each other.
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/kernel/seams.h"

namespace {

std::atomic<long> g_failIn{0};
std::atomic<size_t> g_failBytes{0};
std::atomic<bool> g_failed{false};

// True for the one allocation the armed failure names.
bool FailsNow(size_t bytes) {
  if (g_failIn.load() == 0) return false;
  const size_t only = g_failBytes.load();
  if (only != 0 && bytes != only) return false;
  if (g_failIn.fetch_sub(1) != 1) return false;
  g_failed = true;
  return true;
}

void* Allocate(size_t bytes) {
  if (FailsNow(bytes)) throw std::bad_alloc();
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateOrNull(size_t bytes) noexcept {
  try {
    return Allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace platform {
namespace seams {

void FailAllocation(long nth, size_t bytes) {
  g_failIn = 0;
  g_failBytes = bytes;
  g_failed = false;
  g_failIn = nth < 0 ? 0 : nth;
}

bool AllocationFailed() { return g_failed.load(); }

}  // namespace seams
}  // namespace platform

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
