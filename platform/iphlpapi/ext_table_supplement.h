// The IP helper library's two XP-era table exports, supplied by the layer for
// systems whose iphlpapi.dll no longer has them (Vista and later; Wine 8 has
// only the TCP one). They are built from GetExtendedTcpTable and
// GetExtendedUdpTable with owner pids, in the same layout the old exports
// used: one block on the caller's heap, a count followed by the rows. With
// order set the rows are sorted by local address, local port, remote address
// and remote port, each as a number in host byte order; equal rows keep the
// system's order. GetProcAddressFront hands these out under the old names.
#pragma once

#include "platform/iphlpapi/iphlpapi.h"

namespace platform::win32 {

DWORD WINAPI SupplementTcpExTable(MIB_TCPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags, DWORD family);
DWORD WINAPI SupplementUdpExTable(MIB_UDPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags, DWORD family);

// The block for rows the system reported, on heap; what the two above do
// after reading the system's table. ERROR_NOT_ENOUGH_MEMORY when the heap
// can't hold it.
DWORD TcpExTableFromOwnerRows(const MIB_TCPROW_OWNER_PID* rows, DWORD count, BOOL order, HANDLE heap,
                              MIB_TCPEXTABLE** table);
DWORD UdpExTableFromOwnerRows(const MIB_UDPROW_OWNER_PID* rows, DWORD count, BOOL order, HANDLE heap,
                              MIB_UDPEXTABLE** table);

}  // namespace platform::win32
