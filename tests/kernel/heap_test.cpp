/*
 * Allocates and frees on the process heap and follows the live block and byte counts as it goes.
 * Each test takes the counts first and expects them back at the end, so a refused call must not
 * disturb them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"

namespace {

using platform::CurrentAccounting;

TEST(Heap, CountsLiveBlocksAndTheirBytes) {
  const platform::Accounting before = CurrentAccounting();
  HANDLE heap = GetProcessHeap();
  void* small = HeapAlloc(heap, 0, 24);
  void* large = HeapAlloc(heap, HEAP_ZERO_MEMORY, 4096);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(CurrentAccounting().heapBlocks, before.heapBlocks + 2);
  // The bytes counted are those asked for, 24 + 4096 = 4120, with no rounding or overhead added.
  EXPECT_EQ(CurrentAccounting().heapBytes, before.heapBytes + 24 + 4096);

  // Only the large block was asked for with HEAP_ZERO_MEMORY, so nothing is claimed about the
  // first content of the small one.
  const char zeros[4096] = {};
  EXPECT_EQ(std::memcmp(large, zeros, sizeof zeros), 0);
  std::memset(small, 0x5A, 24);  // the whole block is usable

  EXPECT_TRUE(HeapFree(heap, 0, small));
  EXPECT_EQ(CurrentAccounting().heapBlocks, before.heapBlocks + 1);
  EXPECT_TRUE(HeapFree(heap, 0, large));
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST(Heap, RefusesToFreeABlockTwice) {
  const platform::Accounting before = CurrentAccounting();
  void* block = HeapAlloc(GetProcessHeap(), 0, 64);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  SetLastError(0);
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST(Heap, RefusesWhatItNeverAllocated) {
  const platform::Accounting before = CurrentAccounting();
  char local[64] = {};
  // An address on the stack was never handed out by the heap, so it must be refused without being
  // treated as a block.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, local + 32));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  void* block = HeapAlloc(GetProcessHeap(), 0, 64);
  ASSERT_NE(block, nullptr);
  // Only the start address of a block identifies it. The refusal must leave the block live, as the
  // later free proves.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, static_cast<char*>(block) + 16)) << "inside a block";
  // The address of a local serves as a heap handle that is not the one GetProcessHeap returns.
  int otherHeap = 0;
  EXPECT_FALSE(HeapFree(&otherHeap, 0, block)) << "not the process heap";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(HeapAlloc(&otherHeap, 0, 8), nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block)) << "the block is still whole";
  // Freeing null succeeds and changes no count.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
  EXPECT_EQ(CurrentAccounting(), before);
}

}  // namespace
