/*
 * Sorts gathered IPv4 endpoints and lays them out as a single heap block, a count followed by the
 * rows. Sorting is a separate step that the caller runs first if it wants it, since the build
 * functions keep the vector's order. Both builders share the block allocation and the field
 * conversions, which store addresses and ports in network byte order, while sorting compares them
 * as host-order numbers.
 */
#include "platform/iphlpapi/ext_table_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/kernel32.h"
#include "platform/linux/tcp_state_map.h"

namespace platform {
namespace {

// The kernel side numbers states as the table does.
static_assert(kTableTcpClosed == MIB_TCP_STATE_CLOSED && kTableTcpListen == MIB_TCP_STATE_LISTEN &&
              kTableTcpSynSent == MIB_TCP_STATE_SYN_SENT && kTableTcpSynRcvd == MIB_TCP_STATE_SYN_RCVD &&
              kTableTcpEstablished == MIB_TCP_STATE_ESTAB && kTableTcpFinWait1 == MIB_TCP_STATE_FIN_WAIT1 &&
              kTableTcpFinWait2 == MIB_TCP_STATE_FIN_WAIT2 && kTableTcpCloseWait == MIB_TCP_STATE_CLOSE_WAIT &&
              kTableTcpClosing == MIB_TCP_STATE_CLOSING && kTableTcpLastAck == MIB_TCP_STATE_LAST_ACK &&
              kTableTcpTimeWait == MIB_TCP_STATE_TIME_WAIT);

uint32_t HostOrder(const std::array<uint8_t, 4>& addr) {
  return (uint32_t{addr[0]} << 24) | (uint32_t{addr[1]} << 16) | (uint32_t{addr[2]} << 8) | uint32_t{addr[3]};
}

// An address and port as one number that orders as the two do in turn.
uint64_t EndKey(const std::array<uint8_t, 4>& addr, uint16_t port) { return uint64_t{HostOrder(addr)} << 16 | port; }

// Sorted order as a comparison the sort can inline.
struct SortsBefore {
  bool operator()(const Ipv4Endpoint& a, const Ipv4Endpoint& b) const {
    const uint64_t localA = EndKey(a.localAddr, a.localPort);
    const uint64_t localB = EndKey(b.localAddr, b.localPort);
    if (localA != localB) return localA < localB;
    const uint64_t remoteA = EndKey(a.remoteAddr, a.remotePort);
    const uint64_t remoteB = EndKey(b.remoteAddr, b.remotePort);
    if (remoteA != remoteB) return remoteA < remoteB;
    // std::sort may reorder equal elements, so the original position decides between endpoints
    // with the same addresses and ports.
    return a.order < b.order;
  }
};

// Header plus count entries; the structs declare one entry already.
template <typename Table, typename Row>
Table* AllocateTable(HANDLE heap, size_t count) {
  // Two TCP rows need 4 + 2 * 24 = 52 bytes. An empty table would need only 4, which is raised to
  // the full struct size of 28 so that the declared row is always backed by memory.
  const size_t bytes = offsetof(Table, table) + count * sizeof(Row);
  return static_cast<Table*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, std::max(bytes, sizeof(Table))));
}

}  // namespace

// Copying the bytes instead of shifting them keeps network order in memory on any machine.
DWORD AddressField(const std::array<uint8_t, 4>& addr) {
  DWORD field;
  std::memcpy(&field, addr.data(), sizeof field);
  return field;
}

// Port 80 is stored as the bytes 00 50 00 00, which a little-endian machine reads back as 0x5000.
DWORD PortField(uint16_t port) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xff), 0, 0};
  DWORD field;
  std::memcpy(&field, bytes, sizeof field);
  return field;
}

void SortEndpoints(std::vector<Ipv4Endpoint>* endpoints) {
  // Stable by the position as a last key, in place: no buffer as large as
  // the table beside it.
  uint32_t position = 0;
  // Positions must be written before the sort, because SortsBefore reads them to break ties.
  for (Ipv4Endpoint& e : *endpoints) e.order = position++;
  std::sort(endpoints->begin(), endpoints->end(), SortsBefore());
}

// On success the caller owns the block and releases it with HeapFree on the same heap; on failure
// *table is not written.
DWORD BuildTcpExTable(const std::vector<Ipv4Endpoint>& endpoints, HANDLE heap, MIB_TCPEXTABLE** table) {
  auto* block = AllocateTable<MIB_TCPEXTABLE, MIB_TCPROW_EX>(heap, endpoints.size());
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  block->dwNumEntries = static_cast<DWORD>(endpoints.size());
  MIB_TCPROW_EX* row = block->table;
  for (const Ipv4Endpoint& e : endpoints) {
    row->dwState = TableTcpState(e.linuxState);
    row->dwLocalAddr = AddressField(e.localAddr);
    row->dwLocalPort = PortField(e.localPort);
    row->dwRemoteAddr = AddressField(e.remoteAddr);
    row->dwRemotePort = PortField(e.remotePort);
    row->dwProcessId = e.pid;
    ++row;
  }
  *table = block;
  return ERROR_SUCCESS;
}

// UDP rows have no state or remote end, so those parts of an endpoint are dropped here.
DWORD BuildUdpExTable(const std::vector<Ipv4Endpoint>& endpoints, HANDLE heap, MIB_UDPEXTABLE** table) {
  auto* block = AllocateTable<MIB_UDPEXTABLE, MIB_UDPROW_EX>(heap, endpoints.size());
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  block->dwNumEntries = static_cast<DWORD>(endpoints.size());
  MIB_UDPROW_EX* row = block->table;
  for (const Ipv4Endpoint& e : endpoints) {
    row->dwLocalAddr = AddressField(e.localAddr);
    row->dwLocalPort = PortField(e.localPort);
    row->dwProcessId = e.pid;
    ++row;
  }
  *table = block;
  return ERROR_SUCCESS;
}

}  // namespace platform
