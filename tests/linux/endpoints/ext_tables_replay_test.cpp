// The two table requests on recorded and hand-written kernel data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "memory_kernel_reader.h"
#include "platform/iphlpapi/ext_tables.h"
#include "platform/kernel/accounting.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "fixture_kernel_reader.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/proc_net_parser.h"
#include "platform/linux/reader_session.h"
#include "sock_diag_builder.h"
#include "table_rows.h"

namespace {

using endpoint_test::MemoryKernelReader;
using endpoint_test::SockDiagBuilder;
using endpoint_test::TcpRows;
using endpoint_test::UdpRows;

// The directory of recorded trees, set by the build as a string macro. Each test adds the name of
// its tree.
const std::string kData = PORTLENS_ENDPOINT_DATA;

// A recorded tree whose netlink requests are refused, so the /proc/net text
// is what gets read.
class ProcNetOnly : public platform::FixtureKernelReader {
 public:
  using FixtureKernelReader::FixtureKernelReader;
  // Only the netlink half is refused; files and links are still served from the recorded tree.
  int DumpSockDiag(int, int, const ReplyBytes&) const override { return EPERM; }
};

// A recorded tree with netlink replies built in memory.
class WithDumps : public platform::FixtureKernelReader {
 public:
  using FixtureKernelReader::FixtureKernelReader;
  // Reply bytes by address family and protocol. A pair that isn't in the map is refused, which
  // leads to the text tables for that pair.
  std::map<std::pair<int, int>, std::string> dumps;
  int DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const override {
    auto it = dumps.find({family, protocol});
    if (it == dumps.end()) return ECONNREFUSED;
    // The whole reply goes over in one call, and the bytes stay owned by the map.
    bytes(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
    return 0;
  }
};

// Each test puts its own reader in place with Use and reads tables through the public entry
// points. The seams are reset before and after, so no reader outlives its test, and the heap block
// count must end where it began.
class ExtTablesReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::seams::ResetAll();
    baseline = platform::CurrentAccounting();
  }
  void TearDown() override {
    EXPECT_EQ(platform::CurrentAccounting().heapBlocks, baseline.heapBlocks) << "a table was not freed";
    platform::seams::ResetAll();
  }

  static void Use(std::shared_ptr<platform::KernelReader> reader) {
    platform::seams::SetKernelReader(std::move(reader));
  }

  // Reads a table as strings and frees it. The error code goes to result if the caller wants it;
  // otherwise a failed request simply looks like an empty list.
  std::vector<std::string> Tcp(BOOL order, DWORD* result = nullptr) {
    MIB_TCPEXTABLE* table = nullptr;
    DWORD error = AllocateAndGetTcpExTableFromStack(&table, order, GetProcessHeap(), 0, 2);
    if (result) *result = error;
    std::vector<std::string> rows;
    if (error == 0 && table != nullptr) rows = TcpRows(table);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
    return rows;
  }

  std::vector<std::string> Udp(BOOL order, DWORD* result = nullptr) {
    MIB_UDPEXTABLE* table = nullptr;
    DWORD error = AllocateAndGetUdpExTableFromStack(&table, order, GetProcessHeap(), 0, 2);
    if (result) *result = error;
    std::vector<std::string> rows;
    if (error == 0 && table != nullptr) rows = UdpRows(table);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
    return rows;
  }

  platform::Accounting baseline;
};

// Every TCP state, both owners of a shared socket, TIME_WAIT and not yet
// accepted connections without an inode, port 0 and 65535, IPv4-mapped
// sockets, and malformed lines among the good ones.
const std::vector<std::string> kAllStatesTcpSorted = {
    "1 0.0.0.0:0 0.0.0.0:0 pid 0",
    "2 0.0.0.0:80 0.0.0.0:0 pid 0",
    "2 127.0.0.1:22 0.0.0.0:0 pid 42",
    "4 127.0.0.1:22 127.0.0.1:50002 pid 0",
    "8 127.0.0.1:22 127.0.0.1:50006 pid 300",
    "10 127.0.0.1:22 127.0.0.1:50007 pid 300",
    "4 127.0.0.1:22 127.0.0.1:50009 pid 0",
    "5 127.0.0.1:8080 127.0.0.1:40000 pid 300",
    "2 127.0.0.1:8443 0.0.0.0:0 pid 300",
    "5 127.0.0.1:50000 127.0.0.1:22 pid 300",
    "3 127.0.0.1:50001 203.0.113.3:80 pid 300",
    "6 127.0.0.1:50003 127.0.0.1:22 pid 300",
    "7 127.0.0.1:50004 127.0.0.1:22 pid 300",
    "11 127.0.0.1:50005 127.0.0.1:22 pid 0",
    "9 127.0.0.1:50008 127.0.0.1:22 pid 300",
    "2 198.51.100.20:65535 0.0.0.0:0 pid 300",
};

const std::vector<std::string> kAllStatesUdpSorted = {
    "0.0.0.0:137 pid 42",
    "127.0.0.1:53 pid 300",
    "127.0.0.1:5000 pid 300",
    "127.0.0.1:50176 pid 300",
};

TEST_F(ExtTablesReplay, EveryStateFromProcNetSorted) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/all_states"));
  EXPECT_EQ(Tcp(TRUE), kAllStatesTcpSorted);
  EXPECT_EQ(Udp(TRUE), kAllStatesUdpSorted);
}

TEST_F(ExtTablesReplay, ATableIsNamedUntilItsBlockIsFreedOrAnotherIsHandedOut) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/all_states"));
  // The session is shared by the whole process. Naming gives a non-null pointer as long as it is
  // tied to a table whose block is still allocated.
  platform::ReaderSession& session = platform::ReaderSession::Get();
  MIB_TCPEXTABLE* tcp = nullptr;
  ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, TRUE, GetProcessHeap(), 0, 2), 0u);
  EXPECT_NE(session.Naming(), nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, tcp));
  EXPECT_EQ(session.Naming(), nullptr) << "freeing the block ends its naming";

  // Second half: two tables at once. The UDP table takes the naming over, so freeing the TCP block
  // must leave it alone, and only freeing the UDP block ends it.
  ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, TRUE, GetProcessHeap(), 0, 2), 0u);
  MIB_UDPEXTABLE* udp = nullptr;
  ASSERT_EQ(AllocateAndGetUdpExTableFromStack(&udp, TRUE, GetProcessHeap(), 0, 2), 0u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, tcp));
  EXPECT_NE(session.Naming(), nullptr) << "the older table's block ended the newer table's naming";
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, udp));
  EXPECT_EQ(session.Naming(), nullptr);
}

TEST_F(ExtTablesReplay, UnsortedKeepsKernelOrderIpv4First) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/all_states"));
  const std::vector<std::string> expected = {
      "2 127.0.0.1:22 0.0.0.0:0 pid 42",
      "5 127.0.0.1:50000 127.0.0.1:22 pid 300",
      "3 127.0.0.1:50001 203.0.113.3:80 pid 300",
      "4 127.0.0.1:22 127.0.0.1:50002 pid 0",
      "6 127.0.0.1:50003 127.0.0.1:22 pid 300",
      "7 127.0.0.1:50004 127.0.0.1:22 pid 300",
      "11 127.0.0.1:50005 127.0.0.1:22 pid 0",
      "1 0.0.0.0:0 0.0.0.0:0 pid 0",
      "8 127.0.0.1:22 127.0.0.1:50006 pid 300",
      "10 127.0.0.1:22 127.0.0.1:50007 pid 300",
      "2 0.0.0.0:80 0.0.0.0:0 pid 0",
      "9 127.0.0.1:50008 127.0.0.1:22 pid 300",
      "4 127.0.0.1:22 127.0.0.1:50009 pid 0",
      "2 198.51.100.20:65535 0.0.0.0:0 pid 300",
      "5 127.0.0.1:8080 127.0.0.1:40000 pid 300",
      "2 127.0.0.1:8443 0.0.0.0:0 pid 300",
  };
  EXPECT_EQ(Tcp(FALSE), expected);
}

TEST_F(ExtTablesReplay, FieldsHoldNetworkOrderBytes) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/all_states"));
  MIB_TCPEXTABLE* table = nullptr;
  ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&table, TRUE, GetProcessHeap(), 0, 2), 0u);
  ASSERT_NE(table, nullptr);
  // The offsets below are worked out from the row count, so it has to be right before raw bytes
  // are read.
  ASSERT_EQ(table->dwNumEntries, kAllStatesTcpSorted.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  // Entry 2: 127.0.0.1:22, remote 0.0.0.0:0.
  const uint8_t listener[] = {2, 0, 0, 0, 0x7f, 0, 0, 1, 0x00, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0};
  // A table is a 4-byte count followed by rows of 24 bytes, so entry 2 starts at 4 + 48 = 52. A
  // row is six 4-byte fields: state, local address, local port, remote address, remote port, pid.
  // State and pid are in host order; addresses and ports keep network order, with the port in the
  // first two bytes: 22 is 00 16 00 00.
  EXPECT_EQ(0, std::memcmp(bytes + 4 + 24 * 2, listener, sizeof listener));
  // The last: port 65535 is FF FF 00 00.
  const uint8_t* last = bytes + 4 + 24 * (kAllStatesTcpSorted.size() - 1);
  // The local port is the third field, 8 bytes into the row. The upper half of the field must be
  // zero, even for the largest port.
  const uint8_t port65535[] = {0xff, 0xff, 0, 0};
  EXPECT_EQ(0, std::memcmp(last + 8, port65535, 4));
  // The same through the system's own conversions.
  in_addr local;
  local.s_addr = table->table[2].dwLocalAddr;
  EXPECT_STREQ(inet_ntoa(local), "127.0.0.1");
  // Only the low 16 bits hold the port. On a little-endian machine the bytes 00 16 read as 0x1600,
  // and ntohs turns that into 0x0016, which is 22.
  EXPECT_EQ(ntohs(static_cast<uint16_t>(table->table[2].dwLocalPort)), 22);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
}

// The same sockets as netlink reports them: the same table, plus the two
// sockets on :: that netlink can tell take IPv4 traffic.
TEST_F(ExtTablesReplay, NetlinkGivesTheProcNetTablePlusDualStackWildcards) {
  auto reader = std::make_shared<WithDumps>(kData + "/all_states");
  // Pairs each text table with the netlink request that covers the same sockets.
  const std::pair<const char*, std::pair<int, int>> files[] = {{"net/tcp", {AF_INET, IPPROTO_TCP}},
                                                               {"net/tcp6", {AF_INET6, IPPROTO_TCP}},
                                                               {"net/udp", {AF_INET, IPPROTO_UDP}},
                                                               {"net/udp6", {AF_INET6, IPPROTO_UDP}}};
  for (const auto& [file, key] : files) {
    std::string text;
    ASSERT_TRUE(reader->ReadFile(file, &text));
    std::vector<platform::SocketEntry> entries;
    // The recorded text is parsed and written out again as netlink messages, so both tests rest on
    // the same sockets and a difference can only come from the way they are reported.
    platform::ParseProcNetTable(text, key.first, &entries);
    SockDiagBuilder dump;
    for (const platform::SocketEntry& entry : entries) dump.Socket(entry);  // v6only false
    reader->dumps[key] = dump.Done().Bytes();
  }
  Use(reader);

  std::vector<std::string> tcp = kAllStatesTcpSorted;
  tcp.insert(tcp.begin() + 2, "2 0.0.0.0:8080 0.0.0.0:0 pid 0");
  EXPECT_EQ(Tcp(TRUE), tcp);
  std::vector<std::string> udp = kAllStatesUdpSorted;
  udp.insert(udp.begin() + 1, "0.0.0.0:5353 pid 0");
  EXPECT_EQ(Udp(TRUE), udp);
}

// Reads pairs of a role and a pid until the role matches. ADD_FAILURE is used because ASSERT
// macros can't be used in a function that returns a value; the 0 then lets the caller run on to
// its own checks.
uint32_t RecordedPid(const std::string& role) {
  std::ifstream in(kData + "/loopback/pids");
  std::string name;
  uint32_t pid;
  while (in >> name >> pid) {
    if (name == role) return pid;
  }
  ADD_FAILURE() << "no " << role << " pid recorded";
  return 0;
}

// Captured with record_loopback_fixture on ports 47000 + n; every socket is
// held by the recorder and its child, so the recorder (lower pid) owns it.
TEST_F(ExtTablesReplay, RecordedLoopbackThroughNetlink) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/loopback"));
  const std::string p = std::to_string(RecordedPid("parent"));
  const std::string c = std::to_string(RecordedPid("child"));
  // The expected owners rest on the lowest pid winning, so a new recording in which the child got
  // the lower pid must be caught here. The comparison is by number, as "1000" sorts before "999"
  // as text.
  ASSERT_LT(std::stoul(p), std::stoul(c));
  const std::vector<std::string> tcp = {
      "2 0.0.0.0:47003 0.0.0.0:0 pid " + p,         "2 127.0.0.1:47001 0.0.0.0:0 pid " + p,
      "5 127.0.0.1:47001 127.0.0.1:47011 pid " + p, "8 127.0.0.1:47001 127.0.0.1:47013 pid " + p,
      "2 127.0.0.1:47002 0.0.0.0:0 pid " + p,       "5 127.0.0.1:47002 127.0.0.1:47016 pid 0",
      "5 127.0.0.1:47003 127.0.0.1:47015 pid " + p, "5 127.0.0.1:47011 127.0.0.1:47001 pid " + p,
      "11 127.0.0.1:47012 127.0.0.1:47001 pid 0",   "7 127.0.0.1:47013 127.0.0.1:47001 pid " + p,
      "3 127.0.0.1:47014 127.0.0.1:47002 pid " + p, "5 127.0.0.1:47015 127.0.0.1:47003 pid " + p,
      "5 127.0.0.1:47016 127.0.0.1:47002 pid " + p,
  };
  EXPECT_EQ(Tcp(TRUE), tcp);
  // Only the row on port 47106 carries the child's pid; the others carry the parent's.
  const std::vector<std::string> udp = {
      "0.0.0.0:47102 pid " + p,   "0.0.0.0:47103 pid " + p,   "127.0.0.1:47101 pid " + p,
      "127.0.0.1:47105 pid " + p, "127.0.0.1:47106 pid " + c,
  };
  EXPECT_EQ(Udp(TRUE), udp);
}

TEST_F(ExtTablesReplay, RecordedLoopbackThroughProcNetLacksOnlyTheWildcards) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/loopback"));
  // The netlink tables serve as the expectation, so they are read before the reader is swapped.
  std::vector<std::string> tcp = Tcp(TRUE);
  std::vector<std::string> udp = Udp(TRUE);
  Use(std::make_shared<ProcNetOnly>(kData + "/loopback"));
  const std::string p = std::to_string(RecordedPid("parent"));
  // One row is taken out of each list. All others must be equal, pids and order included.
  tcp.erase(std::find(tcp.begin(), tcp.end(), "2 0.0.0.0:47003 0.0.0.0:0 pid " + p));
  udp.erase(std::find(udp.begin(), udp.end(), "0.0.0.0:47103 pid " + p));
  EXPECT_EQ(Tcp(TRUE), tcp);
  EXPECT_EQ(Udp(TRUE), udp);
}

TEST_F(ExtTablesReplay, HundredThousandEntries) {
  constexpr uint32_t kCount = 100000;
  auto reader = std::make_shared<MemoryKernelReader>();
  SockDiagBuilder dump;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Generated in descending order, so sorting has work to do.
    const uint32_t n = kCount - 1 - i;
    const std::string local =
        "127." + std::to_string(1 + n / 65536) + "." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
    dump.Socket(
        endpoint_test::Entry(TCP_ESTABLISHED, local, static_cast<uint16_t>(1024 + n % 1000), "127.0.0.1", 80, n + 1));
  }
  reader->QueueDump(AF_INET, IPPROTO_TCP, {0, dump.Done().Bytes()});
  reader->QueueDump(AF_INET6, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
  // Owners for the first and last rows only: the inode is n + 1, so 1 belongs to n = 0 and 100000
  // to n = 99999. The rows between have pid 0.
  reader->AddLink("5/fd/3", "socket:[1]");
  reader->AddLink("5/fd/4", "socket:[100000]");
  Use(reader);

  const long bytesBefore = platform::CurrentAccounting().heapBytes;
  MIB_TCPEXTABLE* table = nullptr;
  ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&table, TRUE, GetProcessHeap(), 0, 2), 0u);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->dwNumEntries, kCount);
  // The block is exactly as large as its contents: 4 + 24 * 100000 = 2400004 bytes, with no spare
  // rows.
  EXPECT_EQ(platform::CurrentAccounting().heapBytes - bytesBefore, static_cast<long>(4 + 24 * kCount));
  std::vector<std::string> rows = TcpRows(table);
  ASSERT_EQ(rows.size(), kCount);
  EXPECT_EQ(rows.front(), "5 127.1.0.0:1024 127.0.0.1:80 pid 5");
  EXPECT_EQ(rows[1], "5 127.1.0.1:1025 127.0.0.1:80 pid 0");
  EXPECT_EQ(rows.back(), "5 127.2.134.159:2023 127.0.0.1:80 pid 5");
  // Counts the misplaced pairs, so a broken sort gives one failure and not thousands.
  uint32_t unsorted = 0;
  for (uint32_t i = 1; i < kCount; ++i) {
    // The addresses are stored in network order and have to be turned round; compared raw on a
    // little-endian machine, the last octet would weigh most. Equal neighbours count as wrong too,
    // because the addresses are distinct.
    if (ntohl(table->table[i - 1].dwLocalAddr) >= ntohl(table->table[i].dwLocalAddr)) ++unsorted;
  }
  EXPECT_EQ(unsorted, 0u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, table));
}

TEST_F(ExtTablesReplay, EmptyTablesAreValidBlocks) {
  auto reader = std::make_shared<MemoryKernelReader>();
  for (int protocol : {IPPROTO_TCP, IPPROTO_UDP}) {
    // Empty replies have to be queued for the four requests: with none queued, netlink would be
    // refused, which is another case.
    for (int family : {AF_INET, AF_INET6}) reader->QueueDump(family, protocol, {0, SockDiagBuilder().Done().Bytes()});
  }
  Use(reader);
  MIB_TCPEXTABLE* tcp = nullptr;
  MIB_UDPEXTABLE* udp = nullptr;
  ASSERT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, TRUE, GetProcessHeap(), 0, 2), 0u);
  ASSERT_EQ(AllocateAndGetUdpExTableFromStack(&udp, TRUE, GetProcessHeap(), 0, 2), 0u);
  // No sockets is a success with a real block holding a count of 0, not a null pointer, and the
  // caller must free it like any other.
  ASSERT_NE(tcp, nullptr);
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(tcp->dwNumEntries, 0u);
  EXPECT_EQ(udp->dwNumEntries, 0u);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, tcp));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, udp));
}

TEST_F(ExtTablesReplay, BadArgumentsAreRefusedWithoutWork) {
  auto reader = std::make_shared<MemoryKernelReader>();
  // A reply that would work, so the refusals below come from the arguments and not from an
  // unreadable kernel.
  reader->QueueDump(AF_INET, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
  Use(reader);
  EXPECT_EQ(AllocateAndGetTcpExTableFromStack(nullptr, TRUE, GetProcessHeap(), 0, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AllocateAndGetUdpExTableFromStack(nullptr, TRUE, GetProcessHeap(), 0, 2), ERROR_INVALID_PARAMETER);

  // Its address serves twice: as a heap handle that was never handed out, and as a non-null
  // starting value for the output pointers.
  int notAHeap = 0;
  struct Case {
    const char* what;
    HANDLE heap;
    DWORD family;
  };
  const Case cases[] = {
      {"family 23", GetProcessHeap(), 23},
      {"family 0", GetProcessHeap(), 0},
      {"unknown heap", &notAHeap, 2},
      {"null heap", nullptr, 2},
  };
  for (const Case& c : cases) {
    auto* tcp = reinterpret_cast<MIB_TCPEXTABLE*>(&notAHeap);
    auto* udp = reinterpret_cast<MIB_UDPEXTABLE*>(&notAHeap);
    EXPECT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, TRUE, c.heap, 0, c.family), ERROR_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(AllocateAndGetUdpExTableFromStack(&udp, TRUE, c.heap, 0, c.family), ERROR_INVALID_PARAMETER) << c.what;
    // Set to null even when the arguments are refused, so a caller that frees or tests the pointer
    // doesn't meet its old value.
    EXPECT_EQ(tcp, nullptr) << c.what;
    EXPECT_EQ(udp, nullptr) << c.what;
  }
  // The arguments are checked before the kernel is asked for anything.
  EXPECT_EQ(reader->DumpCalls(AF_INET, IPPROTO_TCP), 0);
}

TEST_F(ExtTablesReplay, UnreadableKernelAndBrokenDumpsGiveNoTable) {
  struct Case {
    const char* what;
    std::string reply;  // empty: refused, with no /proc/net either
    DWORD error;
  };
  // The mark sits on the closing message alone; one marked message anywhere is enough to make the
  // dump torn.
  const std::string torn = SockDiagBuilder().Done(0, NLM_F_DUMP_INTR).Bytes();
  // Two errors are told apart: no way to read the kernel at all is ERROR_NOT_SUPPORTED, while a
  // dump that came but can't be used is ERROR_CAN_NOT_COMPLETE. The last case has a whole socket
  // message but no closing one, so the list can't be known to be complete.
  const Case cases[] = {
      {"nothing readable", "", ERROR_NOT_SUPPORTED},
      {"torn every time", torn, ERROR_CAN_NOT_COMPLETE},
      {"kernel error", SockDiagBuilder().Error(ENOMEM).Bytes(), ERROR_CAN_NOT_COMPLETE},
      {"cut short", SockDiagBuilder().Socket(endpoint_test::Entry(TCP_LISTEN, "127.0.0.1", 1, "0.0.0.0", 0, 1)).Bytes(),
       ERROR_CAN_NOT_COMPLETE},
  };
  for (const Case& c : cases) {
    auto reader = std::make_shared<MemoryKernelReader>();
    if (!c.reply.empty()) {
      // The IPv4 replies suffice, because a failure there ends the request before IPv6 is asked
      // for.
      for (int protocol : {IPPROTO_TCP, IPPROTO_UDP}) reader->QueueDump(AF_INET, protocol, {0, c.reply});
    }
    Use(reader);
    const long blocks = platform::CurrentAccounting().heapBlocks;
    // A non-null value that is never followed, so the null afterwards must have been written by
    // the call.
    MIB_TCPEXTABLE* tcp = reinterpret_cast<MIB_TCPEXTABLE*>(1);
    MIB_UDPEXTABLE* udp = reinterpret_cast<MIB_UDPEXTABLE*>(1);
    EXPECT_EQ(AllocateAndGetTcpExTableFromStack(&tcp, TRUE, GetProcessHeap(), 0, 2), c.error) << c.what;
    EXPECT_EQ(AllocateAndGetUdpExTableFromStack(&udp, TRUE, GetProcessHeap(), 0, 2), c.error) << c.what;
    EXPECT_EQ(tcp, nullptr) << c.what;
    EXPECT_EQ(udp, nullptr) << c.what;
    // Any block taken on the way to the failure must have been given back, as the caller gets no
    // pointer to free.
    EXPECT_EQ(platform::CurrentAccounting().heapBlocks, blocks) << c.what;
  }
}

TEST_F(ExtTablesReplay, ReachedByNameThroughTheLoadedLibrary) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/all_states"));
  // A full Windows path, as a program might pass it, must lead to the built-in library.
  HMODULE module = LoadLibraryA("C:\\WINDOWS\\system32\\iphlpapi.dll");
  ASSERT_NE(module, nullptr);
  // GetProcAddress returns an untyped function pointer, so the cast has to match the real
  // signature; the calls below go through these types and not through the header's declarations.
  auto tcpEntry =
      reinterpret_cast<PFN_ALLOCATE_AND_GET_TCPEX_TABLE>(GetProcAddress(module, "AllocateAndGetTcpExTableFromStack"));
  auto udpEntry =
      reinterpret_cast<PFN_ALLOCATE_AND_GET_UDPEX_TABLE>(GetProcAddress(module, "AllocateAndGetUdpExTableFromStack"));
  ASSERT_NE(tcpEntry, nullptr);
  ASSERT_NE(udpEntry, nullptr);
  MIB_TCPEXTABLE* tcp = nullptr;
  MIB_UDPEXTABLE* udp = nullptr;
  ASSERT_EQ(tcpEntry(&tcp, 1, GetProcessHeap(), 0, 2), 0u);
  ASSERT_EQ(udpEntry(&udp, 1, GetProcessHeap(), 0, 2), 0u);
  EXPECT_EQ(TcpRows(tcp), kAllStatesTcpSorted);
  EXPECT_EQ(UdpRows(udp), kAllStatesUdpSorted);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, tcp));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, udp));
  // Last, because the two entry points belong to the library and are called before this.
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ExtTablesReplay, ManyRequestsLeaveTheHeapAsItWas) {
  Use(std::make_shared<platform::FixtureKernelReader>(kData + "/loopback"));
  // Taken once the reader is in place, so only the requests themselves can change the accounting.
  const platform::Accounting before = platform::CurrentAccounting();
  for (int i = 0; i < 200; ++i) {
    // Tcp and Udp give an empty list on failure, and failed requests would leave the heap
    // unchanged too. This makes sure that tables were really allocated and freed, unsorted and
    // sorted in turn.
    ASSERT_FALSE(Tcp(i % 2).empty());
    ASSERT_FALSE(Udp(i % 2).empty());
  }
  EXPECT_EQ(platform::CurrentAccounting(), before);
}

}  // namespace
