/*
 * Runs CUDPClass against a fake system and checks both the rows it builds and what it leaves
 * allocated. The fixture resets the seams and installs the fake before each test, then records the
 * accounting as a baseline. A test sets the fake's entries or breaks one dependency, calls
 * Refresh, reads the rows, and calls ReleaseRows before it compares the accounting again.
 */
#include "snapshot/udp_class.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"

namespace {

using fake::Bytes;

class UdpClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::seams::ResetAll();
    fake::Install();
    // Taken after the fake is installed, so that whatever the installation itself holds doesn't
    // count as a leak.
    baseline = platform::CurrentAccounting();
  }
  void TearDown() override { platform::seams::ResetAll(); }
  platform::Accounting baseline;
};

TEST_F(UdpClassTest, EntriesBecomeRowsWithFixedCells) {
  // Each entry is address, port and process id. The port is the first two bytes in network order:
  // 0x00, 0x89 gives 0 * 256 + 137 = 137, and the 0xFF bytes after it must not change that. The
  // repeated entry must stay two rows, and ids 12345 and 0 must both come out as "Unknown".
  fake::udpEntries = {
      {Bytes(127, 0, 0, 1), Bytes(0x00, 0x35, 0x00, 0x00), 100},
      {Bytes(0, 0, 0, 0), Bytes(0x00, 0x89, 0xFF, 0xFF), 200},
      {Bytes(0, 0, 0, 0), Bytes(0x00, 0x89, 0xFF, 0xFF), 200},
      {Bytes(10, 0, 0, 7), Bytes(0, 0, 0, 0), 12345},
      {Bytes(255, 255, 255, 255), Bytes(0xFF, 0xFF, 0, 0), 0},
  };
  CUDPClass table;
  table.Refresh();
  // Stops the test here on a wrong count, since the loop below indexes five rows.
  ASSERT_EQ(table.m_nRows, 5);
  const struct {
    const char* process;
    const char* address;
    const char* port;
  } expected[] = {{"alpha", "127.0.0.1", "53"},
                  {"beta", "0.0.0.0", "137"},
                  {"beta", "0.0.0.0", "137"},
                  {"Unknown", "10.0.0.7", "0"},
                  {"Unknown", "255.255.255.255", "65535"}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const CEndpointRow& row = table.m_pRows[i];
    EXPECT_STREQ(row.m_strProcess, expected[i].process);
    EXPECT_STREQ(row.m_strProtocol, "UDP");
    EXPECT_STREQ(row.m_strLocalAddress, expected[i].address);
    EXPECT_STREQ(row.m_strLocalPort, expected[i].port);
    EXPECT_STREQ(row.m_strRemoteAddress, "*");
    EXPECT_STREQ(row.m_strRemotePort, "*");
    EXPECT_STREQ(row.m_strStatus, "LISTEN");
  }
  table.ReleaseRows();
  EXPECT_EQ(platform::CurrentAccounting(), baseline);
}

TEST_F(UdpClassTest, EmptyTableFreesBlockAndReleasesLibrary) {
  CUDPClass table;
  table.Refresh();
  EXPECT_EQ(fake::calls.udpRequests, 1);
  EXPECT_EQ(table.m_nRows, 0);
  table.ReleaseRows();
  EXPECT_EQ(table.m_pRows, nullptr);
  EXPECT_EQ(platform::CurrentAccounting(), baseline);
}

TEST_F(UdpClassTest, EveryFailureGivesNoRowsAndReleasesWhatItTook) {
  struct Case {
    const char* name;
    void (*breakIt)();
    // Requests expected over the three failing ticks: none when the failure comes before the call,
    // one per tick when the call itself fails.
    int requests;
  } cases[] = {
      {"library missing", [] { platform::seams::RemoveModule("iphlpapi.dll"); }, 0},
      {"windows directory unreadable", [] { platform::seams::SetWindowsDirectory(nullptr); }, 0},
      {"entry point missing",
       [] { platform::seams::SetExport("iphlpapi.dll", "AllocateAndGetUdpExTableFromStack", nullptr); }, 0},
      {"request failed", [] { fake::udpResult = 50; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so the system is rebuilt for each; otherwise a module removed
    // by one case would still be missing in the next.
    platform::seams::ResetAll();
    fake::Install();
    fake::udpEntries = {{0, 0, 100}};
    // A successful tick first: a failing one must not show its rows again.
    CUDPClass table;
    table.Refresh();
    ASSERT_EQ(table.m_nRows, 1);
    table.ReleaseRows();
    c.breakIt();
    platform::Accounting before = platform::CurrentAccounting();
    for (int tick = 0; tick < 3; ++tick) {
      // No ReleaseRows follows: a failed Refresh must leave nothing to release.
      table.Refresh();
      EXPECT_EQ(table.m_nRows, 0);
      EXPECT_EQ(table.m_pRows, nullptr);
    }
    // The 1 is the successful tick made before the break.
    EXPECT_EQ(fake::calls.udpRequests, 1 + c.requests);
    EXPECT_EQ(platform::CurrentAccounting(), before);
  }
}

TEST_F(UdpClassTest, FailingFreeLibraryIsIgnored) {
  fake::udpEntries = {{Bytes(127, 0, 0, 53), Bytes(0, 53, 0, 0), 100}};
  // With the release failing, the library may still be counted as held, so only heap blocks are
  // compared at the end.
  platform::seams::SetFreeLibraryFails(true);
  CUDPClass table;
  table.Refresh();
  ASSERT_EQ(table.m_nRows, 1);
  EXPECT_STREQ(table.m_pRows[0].m_strLocalAddress, "127.0.0.53");
  table.ReleaseRows();
  // The block was freed even though the library release failed.
  EXPECT_EQ(platform::CurrentAccounting().heapBlocks, baseline.heapBlocks);
}

TEST_F(UdpClassTest, ManyRefreshesLeaveNothingBehind) {
  fake::udpEntries = {{0, 0, 100}, {0, 0, 200}};
  CUDPClass table;
  for (int tick = 0; tick < 200; ++tick) {
    table.Refresh();
    ASSERT_EQ(table.m_nRows, 2);
    table.ReleaseRows();
  }
  EXPECT_EQ(platform::CurrentAccounting(), baseline);
}

}  // namespace
