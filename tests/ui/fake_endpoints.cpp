/*
 * Serves TCP, UDP and process tables chosen by a test through replacement exports, so code that
 * resolves those exports reads test data. Install clears the shared static tables, stores the
 * processes and registers the fakes; SetTcp and SetUdp then replace the rows that the next table
 * call copies out. The setters must run after Install, which would otherwise wipe their rows.
 * ExpectedRow looks names up in the same process list, so its texts depend on what Install was
 * given.
 */
#include "tests/ui/fake_endpoints.h"

#include <arpa/inet.h>

#include <cstring>
#include <map>

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/seams.h"
#include "platform/toolhelp/tlhelp32.h"

namespace fakes {
namespace {

// The fakes are plain functions, so what they serve lives here.
struct Tables {
  std::vector<TcpEntry> tcp;
  std::vector<UdpEntry> udp;
  std::vector<Process> processes;
  size_t walk = 0;
  int tcpRequests = 0;
};

Tables& Current() {
  static Tables tables;
  return tables;
}

DWORD Address(const char* dotted) {
  in_addr addr{};
  inet_pton(AF_INET, dotted, &addr);
  return addr.s_addr;
}

// The rows carry ports in network byte order in the low 16 bits: on a little-endian machine 443
// (0x01BB) is stored as 0xBB01.
DWORD Port(uint16_t port) { return htons(port); }

DWORD WINAPI FakeTcpTable(MIB_TCPEXTABLE** table, BOOL, HANDLE heap, DWORD, DWORD) {
  Tables& t = Current();
  ++t.tcpRequests;
  // Four bytes for the count plus 24 for each row of six fields, so two rows take 52 bytes and an
  // empty table still has room for its count. The block comes from the caller's heap and is handed
  // over; nothing here frees it.
  auto* block = static_cast<MIB_TCPEXTABLE*>(HeapAlloc(heap, 0, 4 + 24 * t.tcp.size()));
  block->dwNumEntries = static_cast<DWORD>(t.tcp.size());
  for (size_t i = 0; i < t.tcp.size(); ++i) {
    const TcpEntry& e = t.tcp[i];
    block->table[i] = MIB_TCPROW_EX{e.state, Address(e.local), Port(e.localPort), Address(e.remote), Port(e.remotePort), e.pid};
  }
  *table = block;
  return 0;
}

DWORD WINAPI FakeUdpTable(MIB_UDPEXTABLE** table, BOOL, HANDLE heap, DWORD, DWORD) {
  Tables& t = Current();
  // Same layout as the TCP block, but a row has three fields and so takes 12 bytes.
  auto* block = static_cast<MIB_UDPEXTABLE*>(HeapAlloc(heap, 0, 4 + 12 * t.udp.size()));
  block->dwNumEntries = static_cast<DWORD>(t.udp.size());
  for (size_t i = 0; i < t.udp.size(); ++i) {
    const UdpEntry& e = t.udp[i];
    block->table[i] = MIB_UDPROW_EX{Address(e.local), Port(e.port), e.pid};
  }
  *table = block;
  return 0;
}

const int kSnapshotTag = 0;  // its address is the fake snapshot handle

// The handle only has to be a valid non-null address: FakeFirst and FakeNext ignore it and use the
// shared walk position.
HANDLE WINAPI FakeSnapshot(DWORD, DWORD) { return const_cast<int*>(&kSnapshotTag); }

BOOL FillEntry(LPPROCESSENTRY32 entry) {
  Tables& t = Current();
  // Ends the walk; with no processes the very first call already returns FALSE.
  if (t.walk >= t.processes.size()) return FALSE;
  const Process& p = t.processes[t.walk];
  entry->th32ProcessID = p.pid;
  // strncpy adds no terminator when the name fills the whole count, hence the explicit zero after
  // it.
  std::strncpy(entry->szExeFile, p.name.c_str(), MAX_PATH - 1);
  entry->szExeFile[MAX_PATH - 1] = '\0';
  return TRUE;
}

BOOL WINAPI FakeFirst(HANDLE, LPPROCESSENTRY32 entry) {
  Current().walk = 0;
  return FillEntry(entry);
}

BOOL WINAPI FakeNext(HANDLE, LPPROCESSENTRY32 entry) {
  // FakeFirst served entry 0, so the position advances before the entry is read.
  ++Current().walk;
  return FillEntry(entry);
}

template <typename Fn>
FARPROC Export(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

std::string NameOf(DWORD pid) {
  // The first process with a matching id wins if ids repeat.
  for (const Process& p : Current().processes) {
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

void Install(std::vector<Process> processes) {
  // Also sets the request count back to zero, so TcpRequests counts from the latest Install.
  Current() = Tables{};
  Current().processes = std::move(processes);
  using platform::seams::SetExport;
  SetExport("iphlpapi.dll", "AllocateAndGetTcpExTableFromStack", Export(&FakeTcpTable));
  SetExport("iphlpapi.dll", "AllocateAndGetUdpExTableFromStack", Export(&FakeUdpTable));
  SetExport("kernel32.dll", "CreateToolhelp32Snapshot", Export(&FakeSnapshot));
  SetExport("kernel32.dll", "Process32First", Export(&FakeFirst));
  SetExport("kernel32.dll", "Process32Next", Export(&FakeNext));
}

void SetTcp(std::vector<TcpEntry> entries) { Current().tcp = std::move(entries); }

void SetUdp(std::vector<UdpEntry> entries) { Current().udp = std::move(entries); }

int TcpRequests() { return Current().tcpRequests; }

std::vector<std::string> ExpectedRow(const TcpEntry& e) {
  return {NameOf(e.pid), "TCP", e.local, std::to_string(e.localPort), e.remote, std::to_string(e.remotePort),
          StateText(e.state)};
}

std::vector<std::string> ExpectedRow(const UdpEntry& e) {
  return {NameOf(e.pid), "UDP", e.local, std::to_string(e.port), "*", "*", "LISTEN"};
}

}  // namespace fakes
