/*
 * Checks how CTCPTable turns endpoint entries into text rows, and what it holds on to before,
 * during and after that. Each test fills the fake entries, refreshes a table, and compares the
 * rows, the request count or the layer's accounting. Tests that compare accounting keep the table
 * in an inner scope, because its library reference is given back only when it is destroyed.
 */
#include "snapshot/tcp_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"

namespace {

using fake::Bytes;

struct RowTexts {
  std::string process, protocol, localAddress, localPort, remoteAddress, remotePort, status;
};

// Copies the row's texts into std::string, so that EXPECT_EQ compares contents and not pointers.
RowTexts Texts(const CEndpointRow& row) {
  return {row.m_strProcess.GetString(),       row.m_strProtocol.GetString(),
          row.m_strLocalAddress.GetString(),  row.m_strLocalPort.GetString(),
          row.m_strRemoteAddress.GetString(), row.m_strRemotePort.GetString(),
          row.m_strStatus.GetString()};
}

class TcpTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::seams::ResetAll();
    fake::Install();
    // Taken after Install, so whatever the fakes themselves hold is part of the baseline.
    baseline = platform::CurrentAccounting();
  }
  void TearDown() override { platform::seams::ResetAll(); }
  platform::Accounting baseline;
};

TEST_F(TcpTableTest, EntriesBecomeRowsInTableOrder) {
  // A port is the first two bytes, high byte first: 0x1F, 0x90 is 0x1F * 256 + 0x90 = 8080. The
  // other two bytes, such as 0x12, 0x34, must not show up in the text. The listener appears twice
  // because equal entries must stay separate rows, and pid 999 is not in the fake process list, so
  // its name is "Unknown".
  fake::tcpEntries = {
      {5, Bytes(127, 0, 0, 1), Bytes(0x00, 0x50, 0x12, 0x34), Bytes(10, 1, 2, 3), Bytes(0x1F, 0x90, 0, 0), 100},
      {2, Bytes(0, 0, 0, 0), Bytes(0xFF, 0xFF, 0, 0), Bytes(0, 0, 0, 0), Bytes(0, 0, 0, 0), 200},
      {2, Bytes(0, 0, 0, 0), Bytes(0xFF, 0xFF, 0, 0), Bytes(0, 0, 0, 0), Bytes(0, 0, 0, 0), 200},
      {11, Bytes(192, 168, 0, 255), Bytes(0x01, 0xBB, 0xAB, 0xCD), Bytes(8, 8, 4, 4), Bytes(0, 53, 0, 0), 999},
  };
  CTCPTable table;
  table.Refresh();
  ASSERT_EQ(table.m_nRows, 4);
  ASSERT_NE(table.m_pRows, nullptr);

  struct Expected {
    const char* process;
    const char* localAddress;
    const char* localPort;
    const char* remoteAddress;
    const char* remotePort;
    const char* status;
  } expected[] = {
      {"alpha", "127.0.0.1", "80", "10.1.2.3", "8080", "ESTAB"},
      // A listener shows its remote side exactly as the table holds it.
      {"beta", "0.0.0.0", "65535", "0.0.0.0", "0", "LISTEN"},
      {"beta", "0.0.0.0", "65535", "0.0.0.0", "0", "LISTEN"},
      {"Unknown", "192.168.0.255", "443", "8.8.4.4", "53", "TIME_WAIT"},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    RowTexts row = Texts(table.m_pRows[i]);
    EXPECT_EQ(row.process, expected[i].process);
    EXPECT_EQ(row.protocol, "TCP");
    EXPECT_EQ(row.localAddress, expected[i].localAddress);
    EXPECT_EQ(row.localPort, expected[i].localPort);
    EXPECT_EQ(row.remoteAddress, expected[i].remoteAddress);
    EXPECT_EQ(row.remotePort, expected[i].remotePort);
    EXPECT_EQ(row.status, expected[i].status);
  }
  table.ReleaseRows();
  EXPECT_EQ(table.m_nRows, 0);
  EXPECT_EQ(table.m_pRows, nullptr);
}

TEST_F(TcpTableTest, StateNames) {
  // 1 to 12 are the states with a name. 0, 13 and the largest DWORD check that values on either
  // side of that range give "UNKNOWN".
  const struct {
    DWORD state;
    const char* text;
  } cases[] = {{1, "CLOSED"},     {2, "LISTEN"},     {3, "SYN_SENT"},   {4, "SYN_RCVD"},
               {5, "ESTAB"},      {6, "FIN_WAIT1"},  {7, "FIN_WAIT2"},  {8, "CLOSE_WAIT"},
               {9, "CLOSING"},    {10, "LAST_ACK"},  {11, "TIME_WAIT"}, {12, "DELETE_TCB"},
               {0, "UNKNOWN"},    {13, "UNKNOWN"},   {0xFFFFFFFFu, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_STREQ(CTCPTable::TcpStateName(c.state), c.text) << c.state;
}

TEST_F(TcpTableTest, EmptyTableGivesZeroRowsAndFreesTheBlock) {
  {
    CTCPTable table;
    table.Refresh();
    EXPECT_EQ(fake::calls.tcpRequests, 1);
    EXPECT_EQ(table.m_nRows, 0);
    table.ReleaseRows();
    EXPECT_EQ(table.m_pRows, nullptr);
    table.ReleaseRows();  // a second release does nothing
    EXPECT_EQ(table.m_nRows, 0);
  }
  EXPECT_EQ(platform::CurrentAccounting(), baseline);
}

TEST_F(TcpTableTest, BindsOnceAndReleasesTheLibraryOnDestruction) {
  fake::tcpEntries = {{5, 0, 0, 0, 0, 100}};
  {
    CTCPTable table;
    // The library is bound by the constructor, before any refresh.
    EXPECT_EQ(platform::CurrentAccounting().moduleRefs, baseline.moduleRefs + 1);
    for (int tick = 0; tick < 50; ++tick) {
      table.Refresh();
      ASSERT_EQ(table.m_nRows, 1);
      table.ReleaseRows();
    }
    // Still one reference after 50 refreshes: a refresh must reuse the binding and not load the
    // library again.
    EXPECT_EQ(platform::CurrentAccounting().moduleRefs, baseline.moduleRefs + 1);
  }
  EXPECT_EQ(platform::CurrentAccounting(), baseline);
}

TEST_F(TcpTableTest, UnboundTableNeverHasRows) {
  struct Case {
    const char* name;
    void (*breakIt)();
  } cases[] = {
      {"entry point missing",
       [] { platform::seams::SetExport("iphlpapi.dll", "AllocateAndGetTcpExTableFromStack", nullptr); }},
      {"library missing", [] { platform::seams::RemoveModule("iphlpapi.dll"); }},
      {"windows directory unreadable", [] { platform::seams::SetWindowsDirectory(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case broke, and Install then sets the request counter back to 0.
    platform::seams::ResetAll();
    fake::Install();
    fake::tcpEntries = {{5, 0, 0, 0, 0, 100}};
    // Comes after Install, which would put the entry point back, and before the table is built,
    // since that is when it binds.
    c.breakIt();
    // Taken after the break, which may itself change what the layer holds.
    platform::Accounting before = platform::CurrentAccounting();
    {
      CTCPTable table;
      table.Refresh();
      EXPECT_EQ(table.m_nRows, 0);
      EXPECT_EQ(table.m_pRows, nullptr);
    }
    // Zero rows alone could also come from a failed request; the counter shows that none was made.
    EXPECT_EQ(fake::calls.tcpRequests, 0);
    EXPECT_EQ(platform::CurrentAccounting(), before);
  }
}

TEST_F(TcpTableTest, FailedRequestAfterSuccessLeavesNoRows) {
  fake::tcpEntries = {{2, 0, 0, 0, 0, 100}};
  CTCPTable table;
  table.Refresh();
  ASSERT_EQ(table.m_nRows, 1);
  table.ReleaseRows();
  // Any nonzero result makes the fake request fail before it hands out a block, even though an
  // entry is still set.
  fake::tcpResult = 1003;
  table.Refresh();
  EXPECT_EQ(table.m_nRows, 0);
  EXPECT_EQ(table.m_pRows, nullptr);
  // The second request did take place, so the missing rows come from its failure and not from a
  // skipped refresh.
  EXPECT_EQ(fake::calls.tcpRequests, 2);
}

}  // namespace
