// Snapshots of the machine's IPv4 UDP endpoints, one row per entry.
#pragma once

#include <cstdint>

#include "snapshot/endpoint_row.h"

class CUDPClass {
 public:
  CUDPClass();
  virtual ~CUDPClass();

  void Refresh();
  void ReleaseRows();

  CEndpointRow* m_pRows;
  int32_t m_nRows;

 private:
  CUDPClass(const CUDPClass&) = delete;
  CUDPClass& operator=(const CUDPClass&) = delete;
};
