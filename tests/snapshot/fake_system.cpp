/*
 * Serves made-up IP helper table requests and a made-up tool-help process list, so that a test
 * decides what a table receives. A test calls Install first, which empties the shared entries,
 * results and counters and registers the exports, and then fills in the entries. A request counts
 * itself and either returns the error set for it or copies the entries into a new block; First and
 * Next walk the fixed process list through one shared cursor.
 */
#include "fake_system.h"

#include <cstring>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/toolhelp/tlhelp32.h"

namespace fake {

std::vector<MIB_TCPROW_EX> tcpEntries;
std::vector<MIB_UDPROW_EX> udpEntries;
DWORD tcpResult = 0;
DWORD udpResult = 0;
Calls calls;

namespace {

// The block is a 4-byte count with the entries right behind it, taken from the caller's heap so
// that the caller can free it there. With no entries it is still a block, 4 bytes holding a count
// of 0.
template <typename Row>
void* Block(const std::vector<Row>& rows, HANDLE heap) {
  size_t bytes = 4 + rows.size() * sizeof(Row);
  auto* block = static_cast<uint8_t*>(HeapAlloc(heap, 0, bytes));
  if (block == nullptr) return nullptr;
  DWORD count = static_cast<DWORD>(rows.size());
  std::memcpy(block, &count, 4);
  if (!rows.empty()) std::memcpy(block + 4, rows.data(), rows.size() * sizeof(Row));
  return block;
}

DWORD WINAPI TcpRequest(MIB_TCPEXTABLE** out, BOOL, HANDLE heap, DWORD, DWORD) {
  ++calls.tcpRequests;
  // An error returns before *out is written, so the caller's pointer keeps whatever it held.
  if (tcpResult != 0) return tcpResult;
  *out = static_cast<MIB_TCPEXTABLE*>(Block(tcpEntries, heap));
  return *out == nullptr ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : DWORD{0};
}

DWORD WINAPI UdpRequest(MIB_UDPEXTABLE** out, BOOL, HANDLE heap, DWORD, DWORD) {
  ++calls.udpRequests;
  if (udpResult != 0) return udpResult;
  *out = static_cast<MIB_UDPEXTABLE*>(Block(udpEntries, heap));
  return *out == nullptr ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : DWORD{0};
}

struct Process {
  DWORD pid;
  const char* name;
};
const Process kProcesses[] = {{100, "alpha"}, {200, "beta"}, {kLongNamePid, kLongName}};
int g_snapshotToken;
size_t g_cursor;

HANDLE WINAPI Snapshot(DWORD, DWORD) { return &g_snapshotToken; }

BOOL Fill(LPPROCESSENTRY32 entry) {
  if (g_cursor >= sizeof kProcesses / sizeof kProcesses[0]) return FALSE;
  entry->th32ProcessID = kProcesses[g_cursor].pid;
  std::strcpy(entry->szExeFile, kProcesses[g_cursor].name);
  return TRUE;
}

BOOL WINAPI First(HANDLE, LPPROCESSENTRY32 entry) {
  g_cursor = 0;
  return Fill(entry);
}

BOOL WINAPI Next(HANDLE, LPPROCESSENTRY32 entry) {
  ++g_cursor;
  return Fill(entry);
}

template <typename Fn>
FARPROC AsExport(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

}  // namespace

DWORD Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  uint8_t bytes[4] = {b0, b1, b2, b3};
  DWORD value;
  std::memcpy(&value, bytes, 4);
  return value;
}

void Install() {
  tcpEntries.clear();
  udpEntries.clear();
  tcpResult = 0;
  udpResult = 0;
  calls = Calls();
  using platform::seams::SetExport;
  SetExport("iphlpapi.dll", "AllocateAndGetTcpExTableFromStack", AsExport(&TcpRequest));
  SetExport("iphlpapi.dll", "AllocateAndGetUdpExTableFromStack", AsExport(&UdpRequest));
  SetExport("kernel32.dll", "CreateToolhelp32Snapshot", AsExport(&Snapshot));
  SetExport("kernel32.dll", "Process32First", AsExport(&First));
  SetExport("kernel32.dll", "Process32Next", AsExport(&Next));
}

}  // namespace fake
