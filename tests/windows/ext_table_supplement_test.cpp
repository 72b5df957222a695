/*
 * Checks the conversion of owner-pid rows into the older extended TCP and UDP tables, first on
 * rows made by hand and then on the system's live tables. The helpers build rows with addresses
 * and ports in network byte order, as the system stores them, and reduce a resulting table to its
 * pids so that its order can be compared in one step. Each table handed out is allocated on the
 * heap passed in, so the test frees it there. The live test opens its own sockets first and looks
 * for them by local address and port.
 */
#include "platform/iphlpapi/ext_table_supplement.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tests/windows/test_sockets.h"

using platform::win32::SupplementTcpExTable;
using platform::win32::SupplementUdpExTable;
using platform::win32::TcpExTableFromOwnerRows;
using platform::win32::UdpExTableFromOwnerRows;

namespace {

// Puts the octets together as a number with a on top, then swaps to network order, so the bytes in
// memory read a, b, c, d.
DWORD Address(BYTE a, BYTE b, BYTE c, BYTE d) {
  return htonl((DWORD{a} << 24) | (DWORD{b} << 16) | (DWORD{c} << 8) | d);
}
// The 16-bit port in network order sits in the low half of the DWORD and the upper half is zero.
// On a little-endian machine port 256 is stored as 1 and port 2 as 512, so sorting the stored
// values would reverse them.
DWORD Port(u_short port) { return htons(port); }

MIB_TCPROW_OWNER_PID TcpRow(DWORD state, DWORD local, u_short localPort, DWORD remote, u_short remotePort, DWORD pid) {
  MIB_TCPROW_OWNER_PID row{};
  row.dwState = state;
  row.dwLocalAddr = local;
  row.dwLocalPort = Port(localPort);
  row.dwRemoteAddr = remote;
  row.dwRemotePort = Port(remotePort);
  row.dwOwningPid = pid;
  return row;
}

// Owner pids name the rows, so the order of a result reads as a list of pids.
std::vector<DWORD> Pids(const MIB_TCPEXTABLE* table) {
  std::vector<DWORD> pids;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) pids.push_back(table->table[i].dwProcessId);
  return pids;
}

// The same reading for UDP; rows are read up to dwNumEntries, so an empty table gives an empty
// list.
std::vector<DWORD> Pids(const MIB_UDPEXTABLE* table) {
  std::vector<DWORD> pids;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) pids.push_back(table->table[i].dwProcessId);
  return pids;
}

TEST(ExTableSupplement, SortsTcpRowsByEndpointsInHostOrder) {
  // Byte order matters: 10.0.0.2 sorts before 2.0.0.1 by its first byte in
  // network order but after it as a number, and port 256 after port 2.
  const std::vector<MIB_TCPROW_OWNER_PID> rows = {
      TcpRow(MIB_TCP_STATE_LISTEN, Address(10, 0, 0, 2), 80, 0, 0, 1),
      TcpRow(MIB_TCP_STATE_LISTEN, Address(2, 0, 0, 1), 256, 0, 0, 2),
      TcpRow(MIB_TCP_STATE_LISTEN, Address(2, 0, 0, 1), 2, 0, 0, 3),
      TcpRow(MIB_TCP_STATE_ESTAB, Address(2, 0, 0, 1), 2, Address(9, 0, 0, 1), 300, 4),
      TcpRow(MIB_TCP_STATE_ESTAB, Address(2, 0, 0, 1), 2, Address(9, 0, 0, 1), 5, 5),
      // Same endpoints as the row before: the system's order stays.
      TcpRow(MIB_TCP_STATE_TIME_WAIT, Address(2, 0, 0, 1), 2, Address(9, 0, 0, 1), 5, 6),
  };
  struct Case {
    BOOL order;
    std::vector<DWORD> pids;
  };
  for (const Case& c : {Case{TRUE, {3, 5, 6, 4, 2, 1}}, Case{FALSE, {1, 2, 3, 4, 5, 6}}}) {
    MIB_TCPEXTABLE* table = nullptr;
    ASSERT_EQ(TcpExTableFromOwnerRows(rows.data(), static_cast<DWORD>(rows.size()), c.order, GetProcessHeap(), &table),
              static_cast<DWORD>(NO_ERROR));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Pids(table), c.pids) << "order " << c.order;
    // The table came from this heap and belongs to the caller, so it has to be freed on the same
    // heap.
    HeapFree(GetProcessHeap(), 0, table);
  }
}

TEST(ExTableSupplement, KeepsEveryTcpFieldInTheOldLayout) {
  const MIB_TCPROW_OWNER_PID row =
      TcpRow(MIB_TCP_STATE_CLOSE_WAIT, Address(192, 168, 1, 7), 443, Address(10, 1, 2, 3), 51000, 4242);
  MIB_TCPEXTABLE* table = nullptr;
  ASSERT_EQ(TcpExTableFromOwnerRows(&row, 1, TRUE, GetProcessHeap(), &table), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(table->dwNumEntries, 1u);
  // Addresses and ports are compared as stored: the conversion must leave them in network order,
  // even though sorting looks at them in host order.
  const MIB_TCPROW_EX& out = table->table[0];
  EXPECT_EQ(out.dwState, static_cast<DWORD>(MIB_TCP_STATE_CLOSE_WAIT));
  EXPECT_EQ(out.dwLocalAddr, row.dwLocalAddr);
  EXPECT_EQ(out.dwLocalPort, row.dwLocalPort);
  EXPECT_EQ(out.dwRemoteAddr, row.dwRemoteAddr);
  EXPECT_EQ(out.dwRemotePort, row.dwRemotePort);
  EXPECT_EQ(out.dwProcessId, 4242u);
  // The rows follow the count directly, 24 bytes apart.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&table->table[0]) - reinterpret_cast<const BYTE*>(table), 4);
  HeapFree(GetProcessHeap(), 0, table);
}

TEST(ExTableSupplement, SortsUdpRowsAndHandsOutAnEmptyTable) {
  const std::vector<MIB_UDPROW_OWNER_PID> rows = {
      {Address(127, 0, 0, 1), Port(53), 1}, {Address(0, 0, 0, 0), Port(5353), 2}, {Address(0, 0, 0, 0), Port(68), 3}};
  MIB_UDPEXTABLE* table = nullptr;
  ASSERT_EQ(UdpExTableFromOwnerRows(rows.data(), 3, TRUE, GetProcessHeap(), &table), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(Pids(table), (std::vector<DWORD>{3, 2, 1}));
  HeapFree(GetProcessHeap(), 0, table);

  // No rows is a success, not an error: the caller still gets an allocated table with a count of 0
  // and must free it.
  ASSERT_EQ(UdpExTableFromOwnerRows(nullptr, 0, TRUE, GetProcessHeap(), &table), static_cast<DWORD>(NO_ERROR));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->dwNumEntries, 0u);
  HeapFree(GetProcessHeap(), 0, table);
}

TEST(ExTableSupplement, RefusesBadRequests) {
  // Starts as a non-null pointer, so the null check after the call proves that a refused request
  // clears the caller's pointer.
  MIB_TCPEXTABLE* tcp = reinterpret_cast<MIB_TCPEXTABLE*>(&tcp);
  EXPECT_EQ(SupplementTcpExTable(&tcp, TRUE, GetProcessHeap(), 0, AF_INET6),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(tcp, nullptr);
  EXPECT_EQ(SupplementTcpExTable(nullptr, TRUE, GetProcessHeap(), 0, AF_INET),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  MIB_UDPEXTABLE* udp = nullptr;
  // Here the missing heap is the reason for refusal; the address family is the accepted one.
  EXPECT_EQ(SupplementUdpExTable(&udp, TRUE, nullptr, 0, AF_INET), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(udp, nullptr);
}

// The live tables: the test's own sockets are there, with the owner the
// system's owner-pid table names (this process on Windows, 0 under Wine),
// and the rows come sorted.
TEST(ExTableSupplement, ListsTheTestsOwnSocketsFromTheSystemTables) {
  // Must outlive both table reads below, since the sockets leave the system's tables once closed.
  portlens_test::LoopbackSockets sockets;
  ASSERT_TRUE(sockets.Ready());

  MIB_TCPEXTABLE* tcp = nullptr;
  ASSERT_EQ(SupplementTcpExTable(&tcp, TRUE, GetProcessHeap(), 0, AF_INET), static_cast<DWORD>(NO_ERROR));
  int found = 0;
  for (DWORD i = 0; i < tcp->dwNumEntries; ++i) {
    const MIB_TCPROW_EX& row = tcp->table[i];
    if (i > 0) {
      const MIB_TCPROW_EX& before = tcp->table[i - 1];
      // The sort key in host order: local address, local port, remote address, remote port. The
      // port fields are cut to 16 bits because ntohs takes no more.
      auto key = [](const MIB_TCPROW_EX& r) {
        return std::make_tuple(ntohl(r.dwLocalAddr), ntohs(static_cast<u_short>(r.dwLocalPort)), ntohl(r.dwRemoteAddr),
                               ntohs(static_cast<u_short>(r.dwRemotePort)));
      };
      // Equal keys are allowed, as rows with the same endpoints may stand next to each other.
      EXPECT_LE(key(before), key(row)) << "row " << i;
    }
    if (row.dwLocalAddr != portlens_test::LoopbackAddressField() || row.dwLocalPort != Port(sockets.TcpPort()))
      continue;
    ++found;
    EXPECT_EQ(row.dwState, static_cast<DWORD>(MIB_TCP_STATE_LISTEN));
    // A listening socket has no peer, so its remote address is zero.
    EXPECT_EQ(row.dwRemoteAddr, 0u);
    EXPECT_EQ(static_cast<long long>(row.dwProcessId), portlens_test::SystemOwnerPid(true, sockets.TcpPort()));
  }
  // Exactly one, so a row listed twice fails as well as a missing one.
  EXPECT_EQ(found, 1);
  HeapFree(GetProcessHeap(), 0, tcp);

  MIB_UDPEXTABLE* udp = nullptr;
  ASSERT_EQ(SupplementUdpExTable(&udp, TRUE, GetProcessHeap(), 0, AF_INET), static_cast<DWORD>(NO_ERROR));
  // The counter is shared with the TCP part and has to start again. UDP rows have no state or
  // remote end, so the owner is what remains to check.
  found = 0;
  for (DWORD i = 0; i < udp->dwNumEntries; ++i) {
    const MIB_UDPROW_EX& row = udp->table[i];
    if (row.dwLocalAddr != portlens_test::LoopbackAddressField() || row.dwLocalPort != Port(sockets.UdpPort()))
      continue;
    ++found;
    EXPECT_EQ(static_cast<long long>(row.dwProcessId), portlens_test::SystemOwnerPid(false, sockets.UdpPort()));
  }
  EXPECT_EQ(found, 1);
  HeapFree(GetProcessHeap(), 0, udp);
}

}  // namespace
