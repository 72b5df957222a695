// Snapshots of the machine's IPv4 TCP endpoints, one row per entry.
#pragma once

#include <cstdint>

#include "platform/afx/cstring.h"
#include "platform/kernel/windef.h"
#include "snapshot/endpoint_row.h"

// Rows are read straight from the public array, so pointers to them last only until ReleaseRows.
class CTCPTable {
 public:
  CTCPTable();
  virtual ~CTCPTable();

  void Refresh();
  void ReleaseRows();

  static CString TcpStateName(DWORD state);

  // Owned by this object and null when m_nRows is 0. Valid indexes run from 0 to m_nRows - 1.
  CEndpointRow* m_pRows;
  int32_t m_nRows;

 private:
  void FillRow(const CString& process, const CString& localAddress, uint16_t localPort, const CString& remoteAddress,
               uint16_t remotePort, const CString& status, int32_t index);

  CTCPTable(const CTCPTable&) = delete;
  CTCPTable& operator=(const CTCPTable&) = delete;
};
