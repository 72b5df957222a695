#include "snapshot/port_text.h"

#include "platform/crt/crt.h"

CString PortText(uint16_t port) {
  char* scratch = new char[10];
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
