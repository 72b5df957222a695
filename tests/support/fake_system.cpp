/*
 * Answers the layer's table requests and process walk from plain vectors that a test fills. The
 * Install functions put the fakes behind the export seams; from then on a request copies the
 * current entries into a fresh heap block, and the walk steps through `processes` with a shared
 * cursor. Everything is global state, so settings last until the next install. Entries, results
 * and flags must be set after Install or InstallIpHelper, which clear them. ExpectedRow builds the
 * matching list texts from the same `processes`.
 */
#include "fake_system.h"

#include <arpa/inet.h>

#include <cstring>
#include <map>

#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"

namespace fake {

std::vector<MIB_TCPROW_EX> tcpEntries;
std::vector<MIB_UDPROW_EX> udpEntries;
DWORD tcpResult = 0;
DWORD udpResult = 0;
bool tcpWithoutTable = false;
bool udpWithoutTable = false;
Calls calls;
std::vector<Process> processes;

namespace {

// Lays out a table as a 4-byte row count followed by the rows: two rows of 24 bytes make 4 + 48 =
// 52. The block comes from the caller's heap and is the caller's to free.
template <typename Row>
void* Block(const std::vector<Row>& rows, HANDLE heap) {
  size_t bytes = 4 + rows.size() * sizeof(Row);
  auto* block = static_cast<uint8_t*>(HeapAlloc(heap, 0, bytes));
  if (block == nullptr) return nullptr;
  DWORD count = static_cast<DWORD>(rows.size());
  std::memcpy(block, &count, 4);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!rows.empty()) std::memcpy(block + 4, rows.data(), rows.size() * sizeof(Row));
  return block;
}

// Leaves *out untouched when an error or a missing table is asked for. With result 0 and
// withoutTable set, the caller sees success but gets no table.
template <typename Table, typename Row>
DWORD Serve(Table** out, HANDLE heap, const std::vector<Row>& rows, DWORD result, bool withoutTable) {
  if (result != 0 || withoutTable) return result;
  *out = static_cast<Table*>(Block(rows, heap));
  return *out == nullptr ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : DWORD{0};
}

// Counts the request before its outcome is chosen, so failed ones count too.
DWORD WINAPI TcpRequest(MIB_TCPEXTABLE** out, BOOL, HANDLE heap, DWORD, DWORD) {
  ++calls.tcpRequests;
  return Serve(out, heap, tcpEntries, tcpResult, tcpWithoutTable);
}

DWORD WINAPI UdpRequest(MIB_UDPEXTABLE** out, BOOL, HANDLE heap, DWORD, DWORD) {
  ++calls.udpRequests;
  return Serve(out, heap, udpEntries, udpResult, udpWithoutTable);
}

const int kSnapshotTag = 0;  // its address is the fake snapshot handle
// Position of the walk, shared by First and Next whatever handle they get, so two walks at once
// would disturb each other.
size_t g_cursor = 0;

HANDLE WINAPI Snapshot(DWORD, DWORD) { return const_cast<int*>(&kSnapshotTag); }

BOOL Fill(LPPROCESSENTRY32 entry) {
  if (g_cursor >= processes.size()) return FALSE;
  const Process& p = processes[g_cursor];
  entry->th32ProcessID = p.pid;
  // strncpy writes no terminator when the name fills the space, hence the next line; longer names
  // are cut.
  std::strncpy(entry->szExeFile, p.name.c_str(), MAX_PATH - 1);
  entry->szExeFile[MAX_PATH - 1] = '\0';
  return TRUE;
}

// Rewinds, so that each new walk lists the processes from the start.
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

DWORD Address(const char* dotted) {
  in_addr addr{};
  inet_pton(AF_INET, dotted, &addr);
  return addr.s_addr;
}

// Network byte order in the low 16 bits: port 80 (0x0050) becomes 0x5000 on a little-endian
// machine.
DWORD Port(uint16_t port) { return htons(port); }

// The first entry with the pid wins; an owner that isn't listed is expected as "Unknown".
std::string NameOf(DWORD pid) {
  for (const Process& p : processes) {
    if (p.pid == pid) return p.name;
  }
  return "Unknown";
}

std::string StateText(DWORD state) {
  static const std::map<DWORD, std::string> texts = {{2, "LISTEN"}, {5, "ESTAB"}, {11, "TIME_WAIT"}};
  auto it = texts.find(state);
  return it == texts.end() ? "UNKNOWN" : it->second;
}

}  // namespace

// Copied rather than shifted together, so the bytes keep their order in memory on any machine.
DWORD Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  uint8_t bytes[4] = {b0, b1, b2, b3};
  DWORD value;
  std::memcpy(&value, bytes, 4);
  return value;
}

std::vector<Process> DefaultProcesses() { return {{100, "alpha"}, {200, "beta"}, {kLongNamePid, kLongName}}; }

// Resets results and flags along with the entries, so that nothing carries over from an earlier
// test. `processes` stays as it is.
void InstallIpHelper() {
  tcpEntries.clear();
  udpEntries.clear();
  tcpResult = 0;
  udpResult = 0;
  tcpWithoutTable = false;
  udpWithoutTable = false;
  calls = Calls();
  using platform::seams::SetExport;
  SetExport("iphlpapi.dll", "AllocateAndGetTcpExTableFromStack", AsExport(&TcpRequest));
  SetExport("iphlpapi.dll", "AllocateAndGetUdpExTableFromStack", AsExport(&UdpRequest));
}

void ServeProcesses(std::vector<Process> listed) {
  processes = std::move(listed);
  g_cursor = 0;
  using platform::seams::SetExport;
  SetExport("kernel32.dll", "Process32First", AsExport(&First));
  SetExport("kernel32.dll", "Process32Next", AsExport(&Next));
}

void Install(std::vector<Process> listed) {
  InstallIpHelper();
  ServeProcesses(std::move(listed));
  platform::seams::SetExport("kernel32.dll", "CreateToolhelp32Snapshot", AsExport(&Snapshot));
}

HANDLE WINAPI FailingSnapshot(DWORD, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FailingFirst(HANDLE, LPPROCESSENTRY32) {
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

void SetTcp(const std::vector<TcpEntry>& entries) {
  tcpEntries.clear();
  for (const TcpEntry& e : entries) {
    tcpEntries.push_back(
        MIB_TCPROW_EX{e.state, Address(e.local), Port(e.localPort), Address(e.remote), Port(e.remotePort), e.pid});
  }
}

void SetUdp(const std::vector<UdpEntry>& entries) {
  udpEntries.clear();
  for (const UdpEntry& e : entries) udpEntries.push_back(MIB_UDPROW_EX{Address(e.local), Port(e.port), e.pid});
}

// Looks the owner up when called, so `processes` must still hold what the list was read with.
std::vector<std::string> ExpectedRow(const TcpEntry& e) {
  return {NameOf(e.pid),     "TCP", e.local, std::to_string(e.localPort), e.remote, std::to_string(e.remotePort),
          StateText(e.state)};
}

// UDP has no remote end, so those cells are "*" and the state is always LISTEN.
std::vector<std::string> ExpectedRow(const UdpEntry& e) {
  return {NameOf(e.pid), "UDP", e.local, std::to_string(e.port), "*", "*", "LISTEN"};
}

}  // namespace fake
