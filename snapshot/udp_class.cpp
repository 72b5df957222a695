/*
 * Fills text rows from the IP helper's UDP table. It keeps no library loaded between calls: each
 * Refresh loads it, finds the request, converts the entries and calls FreeLibrary on every way out
 * once loading has worked. The new row array replaces the old pointer without freeing it, so
 * ReleaseRows comes before the next Refresh and before destruction.
 */
#include "snapshot/udp_class.h"

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/kernel/kernel32.h"
#include "platform/winsock/winsock.h"
#include "process/process_names.h"
#include "process/system_paths.h"
#include "snapshot/port_text.h"

CUDPClass::CUDPClass() : m_pRows(NULL), m_nRows(0) {}

CUDPClass::~CUDPClass() {}

void CUDPClass::Refresh() {
  CString path = GetSystemLibraryPath("\\system32\\iphlpapi.dll");
  HMODULE module = LoadLibraryA(path);
  if (module == NULL) return;

  auto entry =
      reinterpret_cast<PFN_ALLOCATE_AND_GET_UDPEX_TABLE>(GetProcAddress(module, "AllocateAndGetUdpExTableFromStack"));
  if (entry == NULL) {
    FreeLibrary(module);
    return;
  }

  HANDLE heap = GetProcessHeap();
  MIB_UDPEXTABLE* table = NULL;
  if (entry(&table, TRUE, heap, 0, 2) != 0 || table == NULL) {
    FreeLibrary(module);
    return;
  }

  try {
    // Rows and count change together; running out of memory part way
    // leaves the table with no rows, as any failed refresh does.
    int32_t count = static_cast<int32_t>(table->dwNumEntries);
    m_pRows = AllocateRows(count);
    m_nRows = count;

    for (int32_t i = 0; i < count; ++i) {
      const MIB_UDPROW_EX& source = table->table[i];
      CEndpointRow& row = m_pRows[i];
      in_addr address;
      address.s_addr = source.dwLocalAddr;
      // Points into a buffer that the thread's next inet_ntoa call overwrites, so the row has to
      // take its copy within this pass.
      const char* addressText = inet_ntoa(address);
      // Port 53 is 0x0035 and arrives in network order as 0x3500; ntohs swaps the bytes back.
      uint16_t localPort = ntohs(static_cast<uint16_t>(source.dwLocalPort & 0xFFFF));
      row.m_strLocalAddress = addressText;
      row.m_strLocalPort = PortText(localPort);
      row.m_strProcess = GetProcessName(source.dwProcessId);
      row.m_strProtocol = "UDP";
      // A UDP entry carries only a local address, a port and an owner, so the remote columns and
      // the status are fixed text.
      row.m_strRemoteAddress = "*";
      row.m_strRemotePort = "*";
      row.m_strStatus = "LISTEN";
    }
  } catch (...) {
    ReleaseRows();
    FreeLibrary(module);
    HeapFree(heap, 0, table);
    throw;
  }

  FreeLibrary(module);
  HeapFree(heap, 0, table);
}

void CUDPClass::ReleaseRows() { ReleaseRowArray(m_pRows, m_nRows); }
