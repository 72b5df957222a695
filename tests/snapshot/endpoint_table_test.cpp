// The TCP table and the UDP table, one typed suite: entries become rows with
// their seven texts, and every way the request can fail gives no rows and
// leaves nothing held. The TCP table binds the IP helper once for its whole
// life; the UDP table loads it for each refresh.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "fake_system.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/seams.h"
#include "snapshot/tcp_table.h"
#include "snapshot/udp_class.h"

namespace {

using fake::Bytes;
using Cells = std::vector<std::string>;

Cells Texts(const CEndpointRow& row) {
  return {row.m_strProcess.GetString(),   row.m_strProtocol.GetString(),      row.m_strLocalAddress.GetString(),
          row.m_strLocalPort.GetString(), row.m_strRemoteAddress.GetString(), row.m_strRemotePort.GetString(),
          row.m_strStatus.GetString()};
}

const char* const kCellNames[] = {"process",        "protocol",    "local address", "local port",
                                  "remote address", "remote port", "status"};

// One table and what the fake IP helper serves it.
template <typename TableType, typename RowType, std::vector<RowType>* kEntries, DWORD* kResult,
          int fake::Calls::*kRequests>
struct Served {
  using Table = TableType;
  using Row = RowType;
  static void Serve(std::vector<Row> rows) { *kEntries = std::move(rows); }
  static void Refuse(DWORD result) { *kResult = result; }
  static int Requests() { return fake::calls.*kRequests; }
};

struct Tcp : Served<CTCPTable, MIB_TCPROW_EX, &fake::tcpEntries, &fake::tcpResult, &fake::Calls::tcpRequests> {
  static constexpr const char* kExport = "AllocateAndGetTcpExTableFromStack";
  // Module references the table holds between refreshes.
  static constexpr long kHeldRefs = 1;

  static std::vector<Row> Entries() {
    return {
        {5, Bytes(127, 0, 0, 1), Bytes(0x00, 0x50, 0x12, 0x34), Bytes(10, 1, 2, 3), Bytes(0x1F, 0x90, 0, 0), 100},
        {2, Bytes(0, 0, 0, 0), Bytes(0xFF, 0xFF, 0, 0), Bytes(0, 0, 0, 0), Bytes(0, 0, 0, 0), 200},
        {2, Bytes(0, 0, 0, 0), Bytes(0xFF, 0xFF, 0, 0), Bytes(0, 0, 0, 0), Bytes(0, 0, 0, 0), 200},
        {11, Bytes(192, 168, 0, 255), Bytes(0x01, 0xBB, 0xAB, 0xCD), Bytes(8, 8, 4, 4), Bytes(0, 53, 0, 0), 999},
    };
  }
  static std::vector<Cells> Rows() {
    return {
        {"alpha", "TCP", "127.0.0.1", "80", "10.1.2.3", "8080", "ESTAB"},
        // A listener shows its remote side exactly as the table holds it.
        {"beta", "TCP", "0.0.0.0", "65535", "0.0.0.0", "0", "LISTEN"},
        {"beta", "TCP", "0.0.0.0", "65535", "0.0.0.0", "0", "LISTEN"},
        {"Unknown", "TCP", "192.168.0.255", "443", "8.8.4.4", "53", "TIME_WAIT"},
    };
  }
  static std::vector<Row> Steady() { return {{5, 0, 0, 0, 0, 100}}; }
  static Row At127_0_0_53() { return {2, Bytes(127, 0, 0, 53), Bytes(0, 53, 0, 0), 0, 0, 100}; }
};

struct Udp : Served<CUDPClass, MIB_UDPROW_EX, &fake::udpEntries, &fake::udpResult, &fake::Calls::udpRequests> {
  static constexpr const char* kExport = "AllocateAndGetUdpExTableFromStack";
  static constexpr long kHeldRefs = 0;

  static std::vector<Row> Entries() {
    return {
        {Bytes(127, 0, 0, 1), Bytes(0x00, 0x35, 0x00, 0x00), 100},
        {Bytes(0, 0, 0, 0), Bytes(0x00, 0x89, 0xFF, 0xFF), 200},
        {Bytes(0, 0, 0, 0), Bytes(0x00, 0x89, 0xFF, 0xFF), 200},
        {Bytes(10, 0, 0, 7), Bytes(0, 0, 0, 0), 12345},
        {Bytes(255, 255, 255, 255), Bytes(0xFF, 0xFF, 0, 0), 0},
    };
  }
  static std::vector<Cells> Rows() {
    return {
        {"alpha", "UDP", "127.0.0.1", "53", "*", "*", "LISTEN"},
        {"beta", "UDP", "0.0.0.0", "137", "*", "*", "LISTEN"},
        {"beta", "UDP", "0.0.0.0", "137", "*", "*", "LISTEN"},
        {"Unknown", "UDP", "10.0.0.7", "0", "*", "*", "LISTEN"},
        {"Unknown", "UDP", "255.255.255.255", "65535", "*", "*", "LISTEN"},
    };
  }
  static std::vector<Row> Steady() { return {{0, 0, 100}, {0, 0, 200}}; }
  static Row At127_0_0_53() { return {Bytes(127, 0, 0, 53), Bytes(0, 53, 0, 0), 100}; }
};

template <typename T>
class EndpointTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::seams::ResetAll();
    fake::Install();
    baseline = platform::CurrentAccounting();
  }
  void TearDown() override { platform::seams::ResetAll(); }

  // What the layer holds while a table lives between refreshes.
  static platform::Accounting WithTable(platform::Accounting before) {
    before.moduleRefs += T::kHeldRefs;
    return before;
  }

  platform::Accounting baseline;
};

using Tables = ::testing::Types<Tcp, Udp>;
class TableNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same<T, Tcp>::value ? "Tcp" : "Udp";
  }
};
TYPED_TEST_SUITE(EndpointTableTest, Tables, TableNames);

TYPED_TEST(EndpointTableTest, EntriesBecomeRowsInTableOrder) {
  TypeParam::Serve(TypeParam::Entries());
  const std::vector<Cells> expected = TypeParam::Rows();
  {
    typename TypeParam::Table table;
    table.Refresh();
    ASSERT_EQ(table.m_nRows, static_cast<int32_t>(expected.size()));
    ASSERT_NE(table.m_pRows, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const Cells row = Texts(table.m_pRows[i]);
      for (size_t cell = 0; cell < expected[i].size(); ++cell) {
        EXPECT_EQ(row[cell], expected[i][cell]) << kCellNames[cell];
      }
    }
    table.ReleaseRows();
    EXPECT_EQ(table.m_nRows, 0);
    EXPECT_EQ(table.m_pRows, nullptr);
    EXPECT_EQ(platform::CurrentAccounting(), this->WithTable(this->baseline));
  }
  EXPECT_EQ(platform::CurrentAccounting(), this->baseline);
}

TYPED_TEST(EndpointTableTest, EmptyTableGivesZeroRowsAndFreesTheBlock) {
  {
    typename TypeParam::Table table;
    table.Refresh();
    EXPECT_EQ(TypeParam::Requests(), 1);
    EXPECT_EQ(table.m_nRows, 0);
    table.ReleaseRows();
    EXPECT_EQ(table.m_pRows, nullptr);
    table.ReleaseRows();  // a second release does nothing
    EXPECT_EQ(table.m_nRows, 0);
    EXPECT_EQ(platform::CurrentAccounting(), this->WithTable(this->baseline));
  }
  EXPECT_EQ(platform::CurrentAccounting(), this->baseline);
}

// The TCP table binds the library once and keeps it; the UDP table returns
// it after every refresh. Neither keeps anything else between refreshes.
TYPED_TEST(EndpointTableTest, ManyRefreshesLeaveOnlyTheBoundLibrary) {
  const auto steady = TypeParam::Steady();
  TypeParam::Serve(steady);
  {
    typename TypeParam::Table table;
    EXPECT_EQ(platform::CurrentAccounting().moduleRefs, this->baseline.moduleRefs + TypeParam::kHeldRefs);
    for (int tick = 0; tick < 200; ++tick) {
      table.Refresh();
      ASSERT_EQ(table.m_nRows, static_cast<int32_t>(steady.size()));
      table.ReleaseRows();
    }
    EXPECT_EQ(platform::CurrentAccounting(), this->WithTable(this->baseline));
  }
  EXPECT_EQ(platform::CurrentAccounting(), this->baseline);
}

struct BreakCase {
  const char* name;
  void (*breakIt)(const char* exportName);
};

const BreakCase kUnbound[] = {
    {"entry point missing", [](const char* name) { platform::seams::SetExport("iphlpapi.dll", name, nullptr); }},
    {"library missing", [](const char*) { platform::seams::RemoveModule("iphlpapi.dll"); }},
    {"windows directory unreadable", [](const char*) { platform::seams::SetWindowsDirectory(nullptr); }},
};

// Without the library or its entry point the request is never made.
TYPED_TEST(EndpointTableTest, UnboundTableNeverHasRows) {
  for (const BreakCase& c : kUnbound) {
    SCOPED_TRACE(c.name);
    platform::seams::ResetAll();
    fake::Install();
    TypeParam::Serve(TypeParam::Steady());
    c.breakIt(TypeParam::kExport);
    platform::Accounting before = platform::CurrentAccounting();
    {
      typename TypeParam::Table table;
      for (int tick = 0; tick < 3; ++tick) {
        table.Refresh();
        EXPECT_EQ(table.m_nRows, 0);
        EXPECT_EQ(table.m_pRows, nullptr);
      }
    }
    EXPECT_EQ(TypeParam::Requests(), 0);
    EXPECT_EQ(platform::CurrentAccounting(), before);
  }
}

// After a successful tick, a failing one must not show its rows again. The
// UDP table meets every failure here, as it loads the library on each
// refresh; the TCP table, bound already, meets only the failed request.
TYPED_TEST(EndpointTableTest, FailureAfterSuccessLeavesNoRowsAndReleasesWhatItTook) {
  struct Case {
    const char* name;
    void (*breakIt)(const char* exportName);
    bool afterBinding;  // breaks what the table looks up only while unbound
    int requests;       // made by the three failing refreshes
  };
  const Case cases[] = {
      {kUnbound[0].name, kUnbound[0].breakIt, true, 0},
      {kUnbound[1].name, kUnbound[1].breakIt, true, 0},
      {kUnbound[2].name, kUnbound[2].breakIt, true, 0},
      {"request failed (50)", [](const char*) { TypeParam::Refuse(50); }, false, 3},
      {"request failed (1003)", [](const char*) { TypeParam::Refuse(1003); }, false, 3},
      {"request handed out no table", [](const char*) { fake::tcpWithoutTable = fake::udpWithoutTable = true; }, false,
       3},
  };
  for (const Case& c : cases) {
    if (c.afterBinding && TypeParam::kHeldRefs != 0) continue;
    SCOPED_TRACE(c.name);
    platform::seams::ResetAll();
    fake::Install();
    TypeParam::Serve({TypeParam::Steady().front()});
    typename TypeParam::Table table;
    table.Refresh();
    ASSERT_EQ(table.m_nRows, 1);
    table.ReleaseRows();
    c.breakIt(TypeParam::kExport);
    platform::Accounting before = platform::CurrentAccounting();
    for (int tick = 0; tick < 3; ++tick) {
      table.Refresh();
      EXPECT_EQ(table.m_nRows, 0);
      EXPECT_EQ(table.m_pRows, nullptr);
    }
    EXPECT_EQ(TypeParam::Requests(), 1 + c.requests);
    EXPECT_EQ(platform::CurrentAccounting(), before);
  }
}

TYPED_TEST(EndpointTableTest, FailingFreeLibraryIsIgnored) {
  TypeParam::Serve({TypeParam::At127_0_0_53()});
  platform::seams::SetFreeLibraryFails(true);
  typename TypeParam::Table table;
  table.Refresh();
  ASSERT_EQ(table.m_nRows, 1);
  EXPECT_STREQ(table.m_pRows[0].m_strLocalAddress, "127.0.0.53");
  table.ReleaseRows();
  // The block was freed even though the library release failed.
  EXPECT_EQ(platform::CurrentAccounting().heapBlocks, this->baseline.heapBlocks);
}

TEST(TcpStateNames, EveryStateAndTheUnknownOnes) {
  const struct {
    DWORD state;
    const char* text;
  } cases[] = {{1, "CLOSED"},     {2, "LISTEN"},      {3, "SYN_SENT"},   {4, "SYN_RCVD"}, {5, "ESTAB"},
               {6, "FIN_WAIT1"},  {7, "FIN_WAIT2"},   {8, "CLOSE_WAIT"}, {9, "CLOSING"},  {10, "LAST_ACK"},
               {11, "TIME_WAIT"}, {12, "DELETE_TCB"}, {0, "UNKNOWN"},    {13, "UNKNOWN"}, {0xFFFFFFFFu, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_STREQ(CTCPTable::TcpStateName(c.state), c.text) << c.state;
}

}  // namespace
