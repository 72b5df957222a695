// The IP helper library's extended endpoint tables. Both entry points are only
// reachable by name through GetProcAddress on the loaded library.
#pragma once

#include "platform/kernel/windef.h"

#ifdef _WIN32
// The system's header brings the state numbers below and the owner-pid tables.
#include <iphlpapi.h>
#endif

struct MIB_TCPROW_EX {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwProcessId;
};

struct MIB_TCPEXTABLE {
  DWORD dwNumEntries;
  MIB_TCPROW_EX table[1];
};

struct MIB_UDPROW_EX {
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwProcessId;
};

struct MIB_UDPEXTABLE {
  DWORD dwNumEntries;
  MIB_UDPROW_EX table[1];
};

static_assert(sizeof(MIB_TCPROW_EX) == 24, "TCP entries are 24 bytes");
static_assert(sizeof(MIB_UDPROW_EX) == 12, "UDP entries are 12 bytes");

#ifndef _WIN32
// TCP state numbers as the extended table reports them.
enum : DWORD {
  MIB_TCP_STATE_CLOSED = 1,
  MIB_TCP_STATE_LISTEN = 2,
  MIB_TCP_STATE_SYN_SENT = 3,
  MIB_TCP_STATE_SYN_RCVD = 4,
  MIB_TCP_STATE_ESTAB = 5,
  MIB_TCP_STATE_FIN_WAIT1 = 6,
  MIB_TCP_STATE_FIN_WAIT2 = 7,
  MIB_TCP_STATE_CLOSE_WAIT = 8,
  MIB_TCP_STATE_CLOSING = 9,
  MIB_TCP_STATE_LAST_ACK = 10,
  MIB_TCP_STATE_TIME_WAIT = 11,
  MIB_TCP_STATE_DELETE_TCB = 12,
};
#endif

typedef DWORD(WINAPI* PFN_ALLOCATE_AND_GET_TCPEX_TABLE)(MIB_TCPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags,
                                                        DWORD family);
typedef DWORD(WINAPI* PFN_ALLOCATE_AND_GET_UDPEX_TABLE)(MIB_UDPEXTABLE** table, BOOL order, HANDLE heap, DWORD flags,
                                                        DWORD family);
