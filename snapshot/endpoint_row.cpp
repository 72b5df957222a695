#include "snapshot/endpoint_row.h"

#include <new>

CEndpointRow* AllocateRows(int32_t nRows) {
  try {
    // new[] constructs the rows in index order and, on failure part way,
    // destroys those already built.
    return new CEndpointRow[static_cast<size_t>(nRows)];
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
}

void ReleaseRowArray(CEndpointRow*& pRows, int32_t& nRows) {
  if (pRows == nullptr) {
    nRows = 0;
    return;
  }
  // delete[] destroys the rows from the last to the first.
  delete[] pRows;
  pRows = nullptr;
  nRows = 0;
}
