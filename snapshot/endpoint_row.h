// One line of the connection list as text, and the row arrays the endpoint
// tables hold for the length of one refresh.
#pragma once

#include <cstdint>

#include "platform/afx/cstring.h"

class CEndpointRow {
 public:
  CString m_strProcess;
  CString m_strProtocol;
  CString m_strLocalAddress;
  CString m_strLocalPort;
  CString m_strRemoteAddress;
  CString m_strRemotePort;
  CString m_strStatus;
};

// A new array of nRows empty rows, allocated in one piece. Exhausted memory
// raises CMemoryException.
CEndpointRow* AllocateRows(int32_t nRows);

// Destroys every row (last to first), frees the array and leaves the pair
// describing no rows. Does nothing when it describes none.
void ReleaseRowArray(CEndpointRow*& pRows, int32_t& nRows);
