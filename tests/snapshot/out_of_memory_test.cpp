// Memory running out while a table builds its rows: the refresh raises
// CMemoryException, the table holds no rows, and the endpoint block and the
// IP helper library are released.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"

namespace {

using fake::Bytes;

enum class Outcome { kFinished, kMemoryException, kOtherException };

template <typename Table>
Outcome RefreshOf(Table& table) {
  try {
    table.Refresh();
    return Outcome::kFinished;
  } catch (const CMemoryException&) {
    return Outcome::kMemoryException;
  } catch (...) {
    return Outcome::kOtherException;
  }
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::seams::ResetAll();
    fake::Install();
    // One entry of each table, owned by a process whose name needs a block.
    fake::tcpEntries = {{5, Bytes(127, 0, 0, 1), Bytes(0x00, 0x50, 0, 0), Bytes(10, 1, 2, 3), Bytes(0x1F, 0x90, 0, 0),
                         fake::kLongNamePid}};
    fake::udpEntries = {{Bytes(127, 0, 0, 1), Bytes(0x00, 0x35, 0, 0), fake::kLongNamePid}};
  }
  void TearDown() override {
    platform::seams::FailAllocation(0);
    platform::seams::ResetAll();
  }

  // Fails the nth allocation of `bytes` bytes (any size with 0) during one
  // refresh and checks what the table and the layer are left with. False
  // when the refresh made no such allocation. Unless the failure must raise
  // CMemoryException, it may also end the refresh quietly with no rows, as a
  // failed table request does.
  template <typename Table>
  bool FailDuringRefresh(Table& table, long nth, size_t bytes, const std::string& what, bool mustRaise) {
    const platform::Accounting baseline = platform::CurrentAccounting();
    platform::seams::FailAllocation(nth, bytes);
    const Outcome outcome = RefreshOf(table);
    const bool failed = platform::seams::AllocationFailed();
    platform::seams::FailAllocation(0);
    if (!failed) {
      EXPECT_EQ(outcome, Outcome::kFinished) << what;
      table.ReleaseRows();
      return false;
    }
    if (mustRaise) {
      EXPECT_EQ(outcome, Outcome::kMemoryException) << what;
    } else {
      EXPECT_NE(outcome, Outcome::kOtherException) << what;
    }
    EXPECT_EQ(table.m_pRows, nullptr) << what;
    EXPECT_EQ(table.m_nRows, 0) << what;
    EXPECT_EQ(platform::CurrentAccounting(), baseline) << what << ": block, library or handle still held";

    // The next refresh builds the rows as if nothing had happened.
    EXPECT_EQ(RefreshOf(table), Outcome::kFinished) << what;
    EXPECT_EQ(table.m_nRows, 1) << what;
    if (table.m_nRows == 1) {
      EXPECT_STREQ(table.m_pRows[0].m_strProcess, fake::kLongName) << what;
    }
    table.ReleaseRows();
    EXPECT_EQ(platform::CurrentAccounting(), baseline) << what;
    return true;
  }
};

// The three allocations a refresh makes for its rows, picked by their size.
TEST_F(OutOfMemoryTest, FailsCleanlyAtEachAllocationOfTheRows) {
  // new[] puts the element count in front of an array of rows, which have
  // destructors.
  const size_t rowArray = sizeof(CEndpointRow) + sizeof(size_t);
  const size_t nameText = std::strlen(fake::kLongName) + 1;
  const size_t portScratch = 10;
  struct Case {
    const char* table;
    const char* site;
    size_t bytes;
    long nth;
  };
  const Case cases[] = {
      {"TCP", "row array", rowArray, 1},
      {"TCP", "process name", nameText, 1},
      {"TCP", "row's process text", nameText, 2},
      {"TCP", "local port scratch", portScratch, 1},
      {"TCP", "remote port scratch", portScratch, 2},
      {"UDP", "row array", rowArray, 1},
      {"UDP", "row's process text", nameText, 1},
      {"UDP", "local port scratch", portScratch, 1},
  };
  CTCPTable tcp;
  CUDPClass udp;
  for (const Case& c : cases) {
    const std::string what = std::string(c.table) + " " + c.site;
    const bool failed = std::strcmp(c.table, "TCP") == 0 ? FailDuringRefresh(tcp, c.nth, c.bytes, what, true)
                                                         : FailDuringRefresh(udp, c.nth, c.bytes, what, true);
    EXPECT_TRUE(failed) << what << ": the refresh made no such allocation";
  }
}

// Every allocation of a refresh in turn, until one refresh makes it through,
// the layer's own included: none lets std::bad_alloc out or leaves anything
// held.
TEST_F(OutOfMemoryTest, FailsCleanlyAtEveryAllocationOfARefresh) {
  CTCPTable tcp;
  long tcpAllocations = 0;
  while (tcpAllocations < 100 &&
         FailDuringRefresh(tcp, tcpAllocations + 1, 0, "TCP allocation " + std::to_string(tcpAllocations + 1), false)) {
    ++tcpAllocations;
  }
  CUDPClass udp;
  long udpAllocations = 0;
  while (udpAllocations < 100 &&
         FailDuringRefresh(udp, udpAllocations + 1, 0, "UDP allocation " + std::to_string(udpAllocations + 1), false)) {
    ++udpAllocations;
  }
  // Row array, name, row text and two port texts; row array, path, name and port text.
  EXPECT_GE(tcpAllocations, 5);
  EXPECT_GE(udpAllocations, 4);
  EXPECT_LT(tcpAllocations, 100);
  EXPECT_LT(udpAllocations, 100);
}

}  // namespace
