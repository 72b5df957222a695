/*
 * Builds text rows from the IP helper's TCP table. The constructor loads the library and looks up
 * the request once; each Refresh then asks for a new table, converts its entries and frees it, and
 * the destructor lets the library go. Refresh stores a new row array without freeing the previous
 * one, and the destructor frees no rows, so ReleaseRows has to run before the next Refresh and
 * before the object goes away.
 */
#include "snapshot/tcp_table.h"

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/kernel/kernel32.h"
#include "platform/winsock/winsock.h"
#include "process/process_names.h"
#include "process/system_paths.h"
#include "snapshot/port_text.h"

// The IP helper binding lives as long as the one table the program creates.
static HMODULE g_hIpHelper = NULL;
static PFN_ALLOCATE_AND_GET_TCPEX_TABLE g_pfnGetTcpExTable = NULL;

CTCPTable::CTCPTable() : m_pRows(NULL), m_nRows(0) {
  CString path = GetSystemLibraryPath("\\system32\\iphlpapi.dll");
  g_hIpHelper = LoadLibraryA(path);
  if (g_hIpHelper != NULL) {
    g_pfnGetTcpExTable = reinterpret_cast<PFN_ALLOCATE_AND_GET_TCPEX_TABLE>(
        GetProcAddress(g_hIpHelper, "AllocateAndGetTcpExTableFromStack"));
  }
}

CTCPTable::~CTCPTable() {
  if (g_hIpHelper != NULL) FreeLibrary(g_hIpHelper);
  g_hIpHelper = NULL;
  // This points into the library just released, so it is cleared along with the handle; Refresh
  // tests both before calling.
  g_pfnGetTcpExTable = NULL;
}

CString CTCPTable::TcpStateName(DWORD state) {
  switch (state) {
    case 1:
      return "CLOSED";
    case 2:
      return "LISTEN";
    case 3:
      return "SYN_SENT";
    case 4:
      return "SYN_RCVD";
    case 5:
      return "ESTAB";
    case 6:
      return "FIN_WAIT1";
    case 7:
      return "FIN_WAIT2";
    case 8:
      return "CLOSE_WAIT";
    case 9:
      return "CLOSING";
    case 10:
      return "LAST_ACK";
    case 11:
      return "TIME_WAIT";
    case 12:
      return "DELETE_TCB";
    default:
      return "UNKNOWN";
  }
}

void CTCPTable::Refresh() {
  HANDLE heap = GetProcessHeap();
  if (g_hIpHelper == NULL || g_pfnGetTcpExTable == NULL) return;

  MIB_TCPEXTABLE* table = NULL;
  // The table is allocated on the heap passed in, so every path after this call has to return it
  // to that same heap.
  if (g_pfnGetTcpExTable(&table, TRUE, heap, 0, 2) != 0 || table == NULL) return;

  try {
    // Rows and count change together; running out of memory part way
    // leaves the table with no rows, as any failed refresh does.
    int32_t count = static_cast<int32_t>(table->dwNumEntries);
    m_pRows = AllocateRows(count);
    m_nRows = count;

    for (int32_t i = 0; i < m_nRows; ++i) {
      const MIB_TCPROW_EX& entry = table->table[i];
      // The port sits in the low 16 bits in network order. Port 8080 is 0x1F90 and arrives as
      // 0x901F, which ntohs swaps back.
      uint16_t localPort = ntohs(static_cast<uint16_t>(entry.dwLocalPort & 0xFFFF));
      uint16_t remotePort = ntohs(static_cast<uint16_t>(entry.dwRemotePort & 0xFFFF));
      CString process = GetProcessName(entry.dwProcessId);
      CString status = TcpStateName(entry.dwState);

      in_addr address;
      address.s_addr = entry.dwRemoteAddr;
      // Copied into a string at once, because the next inet_ntoa call on this thread overwrites
      // the same buffer; keeping both pointers would show one address twice.
      CString remoteAddress(inet_ntoa(address));
      address.s_addr = entry.dwLocalAddr;
      CString localAddress(inet_ntoa(address));

      FillRow(process, localAddress, localPort, remoteAddress, remotePort, status, i);
    }
  } catch (...) {
    ReleaseRows();
    HeapFree(heap, 0, table);
    throw;
  }
  HeapFree(heap, 0, table);
}

void CTCPTable::FillRow(const CString& process, const CString& localAddress, uint16_t localPort,
                        const CString& remoteAddress, uint16_t remotePort, const CString& status, int32_t index) {
  // The index must be below m_nRows. PortText can throw with the row half filled, in which case
  // Refresh drops the whole array.
  CEndpointRow& row = m_pRows[index];
  row.m_strProcess = process;
  row.m_strProtocol = "TCP";
  row.m_strLocalAddress = localAddress;
  row.m_strLocalPort = PortText(localPort);
  row.m_strRemoteAddress = remoteAddress;
  row.m_strRemotePort = PortText(remotePort);
  row.m_strStatus = status;
}

void CTCPTable::ReleaseRows() { ReleaseRowArray(m_pRows, m_nRows); }
