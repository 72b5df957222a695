// The IP helper library's two exports. Only the module table names them; the
// system code reaches them through GetProcAddress.
#pragma once

#include "platform/iphlpapi/iphlpapi.h"

DWORD WINAPI AllocateAndGetTcpExTableFromStack(MIB_TCPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags,
                                               DWORD family);
DWORD WINAPI AllocateAndGetUdpExTableFromStack(MIB_UDPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags,
                                               DWORD family);
