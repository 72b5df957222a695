/*
 * Checks the process heap functions against the accounting counters: what a live block adds, which
 * frees are refused, and when a block's release action runs. The tests compare with a snapshot
 * taken at their start or count the runs of a callback, so blocks held elsewhere in the process
 * don't matter. Each test frees what it allocated, which keeps the counters level for the next
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"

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
  // The bytes counted are those asked for, 24 + 4096 = 4120, without rounding or bookkeeping.
  EXPECT_EQ(CurrentAccounting().heapBytes, before.heapBytes + 24 + 4096);

  const char zeros[4096] = {};
  EXPECT_EQ(std::memcmp(large, zeros, sizeof zeros), 0);
  std::memset(small, 0x5A, 24);  // the whole block is usable

  EXPECT_TRUE(HeapFree(heap, 0, small));
  EXPECT_EQ(CurrentAccounting().heapBlocks, before.heapBlocks + 1);
  EXPECT_TRUE(HeapFree(heap, 0, large));
  // The whole snapshot is compared, so the bytes must be back as well as the block count.
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST(Heap, RefusesToFreeABlockTwice) {
  const platform::Accounting before = CurrentAccounting();
  void* block = HeapAlloc(GetProcessHeap(), 0, 64);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  // Clears the error, so that the code checked below must come from the second free.
  SetLastError(0);
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST(Heap, RefusesWhatItNeverAllocated) {
  const platform::Accounting before = CurrentAccounting();
  char local[64] = {};
  // An address in the middle of a stack array: the heap must recognise it as foreign and fail, not
  // crash.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, local + 32));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  void* block = HeapAlloc(GetProcessHeap(), 0, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, static_cast<char*>(block) + 16)) << "inside a block";
  // The address of a local serves as a handle that can't be the process heap. The block itself is
  // valid, so the error must name the handle and not the parameter.
  int otherHeap = 0;
  EXPECT_FALSE(HeapFree(&otherHeap, 0, block)) << "not the process heap";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(HeapAlloc(&otherHeap, 0, 8), nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block)) << "the block is still whole";
  // Freeing null succeeds and leaves the counters alone.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
  EXPECT_EQ(CurrentAccounting(), before);
}

TEST(Heap, RunsABlocksReleaseOnceWhenItIsFreed) {
  struct Case {
    const char* what;
    bool setTwice;      // the second action replaces the first
    bool refusedFirst;  // a free on another heap comes first
    int firstRuns;
    int secondRuns;
  };
  const Case cases[] = {
      {"one action", false, false, 1, 0},
      {"replaced", true, false, 0, 1},
      {"after a refused free", false, true, 1, 0},
  };
  for (const Case& c : cases) {
    // The actions hold references to these counters, so the block must be freed before the
    // iteration ends.
    int first = 0;
    int second = 0;
    void* block = HeapAlloc(GetProcessHeap(), 0, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(platform::SetBlockRelease(block, [&first] { ++first; })) << c.what;
    if (c.setTwice) {
      EXPECT_TRUE(platform::SetBlockRelease(block, [&second] { ++second; })) << c.what;
    }
    int otherHeap = 0;
    if (c.refusedFirst) {
      EXPECT_FALSE(HeapFree(&otherHeap, 0, block)) << c.what;
    }
    EXPECT_EQ(first + second, 0) << c.what << ": ran before the block was freed";
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block)) << c.what;
    // The refused second free must not run the action again. For "replaced" the counts therefore
    // end at first 0 and second 1.
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block)) << c.what;
    EXPECT_EQ(first, c.firstRuns) << c.what;
    EXPECT_EQ(second, c.secondRuns) << c.what;
  }
}

TEST(Heap, KeepsNoReleaseForABlockThatIsNotLive) {
  int runs = 0;
  char local[16] = {};
  EXPECT_FALSE(platform::SetBlockRelease(local, [&runs] { ++runs; }));
  void* block = HeapAlloc(GetProcessHeap(), 0, 16);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_FALSE(platform::SetBlockRelease(block, [&runs] { ++runs; })) << "freed";
  // A new block in the same place carries nothing of the old one.
  void* again = HeapAlloc(GetProcessHeap(), 0, 16);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, again));
  EXPECT_EQ(runs, 0);
}

}  // namespace
