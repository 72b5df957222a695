/*
 * Formats a port through a ten-character heap buffer (65535 needs six with its terminator), freed
 * even when the copy throws.
 */
#include "snapshot/port_text.h"

#include <new>

#include "platform/crt/crt.h"

CString PortText(uint16_t port) {
  char* scratch = NULL;
  try {
    scratch = new char[10];
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
  _itoa(port, scratch, 10);
  CString text;
  try {
    text = scratch;
  } catch (...) {
    delete[] scratch;
    throw;
  }
  delete[] scratch;
  return text;
}
