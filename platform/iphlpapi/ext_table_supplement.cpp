/*
 * Answers the older table calls from the system's owner-pid tables. Supplement checks the
 * arguments, reads the system table into a temporary buffer and passes it to a callback, which
 * converts the rows, sorts them if asked and copies them to the caller's heap. TCP and UDP share
 * these steps through templates and differ in row type, system call and sort key. Both functions
 * are registered during static initialization.
 */
#include "platform/iphlpapi/ext_table_supplement.h"

#include "platform/kernel/kernel32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

namespace platform::win32 {
namespace {

// Row fields hold network byte order, so they are converted for comparison only; the rows handed
// out keep the original form.
uint32_t HostAddress(DWORD field) { return ntohl(field); }
// Only the low 16 bits carry the port: on a little-endian machine 0x5000 gives 80, and the mask
// drops whatever the upper half holds.
uint16_t HostPort(DWORD field) { return ntohs(static_cast<u_short>(field & 0xFFFF)); }

auto SortKey(const MIB_TCPROW_EX& row) {
  return std::make_tuple(HostAddress(row.dwLocalAddr), HostPort(row.dwLocalPort), HostAddress(row.dwRemoteAddr),
                         HostPort(row.dwRemotePort));
}

auto SortKey(const MIB_UDPROW_EX& row) {
  return std::make_tuple(HostAddress(row.dwLocalAddr), HostPort(row.dwLocalPort));
}

// Header plus count rows on heap; the structs declare one row already.
template <typename Table, typename Row>
DWORD HandOut(const std::vector<Row>& rows, HANDLE heap, Table** table) {
  // Three UDP rows need 4 + 3 * 12 = 40 bytes; an empty table still gets the full 16 of the
  // struct.
  const size_t bytes = std::max(offsetof(Table, table) + rows.size() * sizeof(Row), sizeof(Table));
  auto* block = static_cast<Table*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  block->dwNumEntries = static_cast<DWORD>(rows.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!rows.empty()) std::memcpy(block->table, rows.data(), rows.size() * sizeof(Row));
  *table = block;
  return NO_ERROR;
}

template <typename Row>
void Order(std::vector<Row>* rows) {
  // State and pid are not part of the key, so rows differing only in those count as equal and stay
  // in the order the system gave.
  std::stable_sort(rows->begin(), rows->end(), [](const Row& a, const Row& b) { return SortKey(a) < SortKey(b); });
}

// The system's owner-pid table for IPv4, grown until it fits: the table may
// gain rows between the size query and the read.
template <typename Read>
DWORD ReadSystemTable(Read read, std::vector<BYTE>* buffer) {
  DWORD size = 0;
  // With no buffer the call only reports the size it needs.
  DWORD error = read(nullptr, &size);
  for (int attempt = 0; attempt < 8 && error == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    // The spare room absorbs rows added meanwhile: a reported 800 bytes becomes 800 + 100 + 256 =
    // 1156. If the table outgrows all eight attempts, the last error is returned.
    buffer->resize(size + size / 8 + 256);
    // The call reads size as the buffer's capacity, so it must be set to the enlarged length
    // before each read.
    size = static_cast<DWORD>(buffer->size());
    error = read(buffer->data(), &size);
  }
  return error;
}

// Checks the request, reads the system's table and hands its rows to build.
template <typename SystemTable, typename Table, typename Read, typename Build>
DWORD Supplement(Table** table, HANDLE heap, DWORD family, Read read, Build build) {
  if (table == nullptr) return ERROR_INVALID_PARAMETER;
  *table = nullptr;
  // The output is cleared before this check, so a refused request leaves the caller with a null
  // table.
  if (heap == nullptr || family != AF_INET) return ERROR_INVALID_PARAMETER;
  try {
    std::vector<BYTE> buffer;
    DWORD error = ReadSystemTable(read, &buffer);
    if (error != NO_ERROR) return error;
    // If the size query itself succeeds, the buffer is still empty and there is no row count to
    // read.
    if (buffer.size() < sizeof(DWORD)) return ERROR_CAN_NOT_COMPLETE;
    return build(reinterpret_cast<const SystemTable*>(buffer.data()));
  } catch (const std::bad_alloc&) {
    // Callers expect an error code, so running out of memory for the temporary copies must not
    // escape as an exception.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

DWORD TcpExTableFromOwnerRows(const MIB_TCPROW_OWNER_PID* rows, DWORD count, BOOL order, HANDLE heap,
                              MIB_TCPEXTABLE** table) {
  try {
    std::vector<MIB_TCPROW_EX> out(count);
    for (DWORD i = 0; i < count; ++i) {
      out[i] = MIB_TCPROW_EX{rows[i].dwState,      rows[i].dwLocalAddr,  rows[i].dwLocalPort,
                             rows[i].dwRemoteAddr, rows[i].dwRemotePort, rows[i].dwOwningPid};
    }
    if (order) Order(&out);
    return HandOut(out, heap, table);
  } catch (const std::bad_alloc&) {
    // Caught here as well, because this function can be called directly, without Supplement around
    // it.
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD UdpExTableFromOwnerRows(const MIB_UDPROW_OWNER_PID* rows, DWORD count, BOOL order, HANDLE heap,
                              MIB_UDPEXTABLE** table) {
  try {
    std::vector<MIB_UDPROW_EX> out(count);
    for (DWORD i = 0; i < count; ++i) {
      out[i] = MIB_UDPROW_EX{rows[i].dwLocalAddr, rows[i].dwLocalPort, rows[i].dwOwningPid};
    }
    if (order) Order(&out);
    return HandOut(out, heap, table);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD WINAPI SupplementTcpExTable(MIB_TCPEXTABLE** table, BOOL order, HANDLE heap, DWORD /*flags*/, DWORD family) {
  return Supplement<MIB_TCPTABLE_OWNER_PID>(
      table, heap, family,
      [](BYTE* data, DWORD* size) {
        // The system is asked for unsorted rows, since any ordering is applied later by Order.
        return GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
      },
      [&](const MIB_TCPTABLE_OWNER_PID* source) {
        return TcpExTableFromOwnerRows(source->table, source->dwNumEntries, order, heap, table);
      });
}

DWORD WINAPI SupplementUdpExTable(MIB_UDPEXTABLE** table, BOOL order, HANDLE heap, DWORD /*flags*/, DWORD family) {
  return Supplement<MIB_UDPTABLE_OWNER_PID>(
      table, heap, family,
      [](BYTE* data, DWORD* size) { return GetExtendedUdpTable(data, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0); },
      [&](const MIB_UDPTABLE_OWNER_PID* source) {
        // The captured references stay valid because Supplement runs this callback before it
        // returns.
        return UdpExTableFromOwnerRows(source->table, source->dwNumEntries, order, heap, table);
      });
}

}  // namespace platform::win32

// Offered while the program starts. Programs reach the supplements only
// through GetProcAddress, so nothing names this file's objects: the build
// keeps the symbol below in every program that links the library.
extern "C" const bool portlens_iphlpapi_offered =
    platform::win32::OfferSupplement(
        "iphlpapi.dll", "AllocateAndGetTcpExTableFromStack",
        reinterpret_cast<platform::win32::NeutralProc>(&platform::win32::SupplementTcpExTable)) &&
    platform::win32::OfferSupplement(
        "iphlpapi.dll", "AllocateAndGetUdpExTableFromStack",
        reinterpret_cast<platform::win32::NeutralProc>(&platform::win32::SupplementUdpExTable));
