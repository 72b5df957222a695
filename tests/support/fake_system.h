// The IP helper's two table requests and the tool-help process walk, faked
// for every test program and installed through the layer's export seams.
// Entries are served byte for byte as given; tests that think in dotted
// addresses and host-order ports give TcpEntry / UdpEntry instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/toolhelp/tlhelp32.h"

namespace fake {

struct Calls {
  int tcpRequests = 0;
  int udpRequests = 0;
};

struct Process {
  DWORD pid;
  std::string name;
};

// Raw entries, written into the block byte for byte as given.
extern std::vector<MIB_TCPROW_EX> tcpEntries;
extern std::vector<MIB_UDPROW_EX> udpEntries;
extern DWORD tcpResult;  // what the fake request returns, no table unless 0
extern DWORD udpResult;
extern bool tcpWithoutTable;  // success reported, but no table handed out
extern bool udpWithoutTable;
extern Calls calls;
// What the process walk lists, in this order.
extern std::vector<Process> processes;

// Builds a DWORD from the four bytes as they lie in memory, lowest first.
DWORD Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// A name too long to be kept inside a CString, so copying it allocates.
constexpr DWORD kLongNamePid = 300;
constexpr const char* kLongName = "an-owner-whose-name-needs-its-own-block.exe";

// pid 100 "alpha", pid 200 "beta", kLongNamePid kLongName.
std::vector<Process> DefaultProcesses();

// Clears what is served and counted, then installs both table requests, a
// tool-help snapshot and the process walk over `listed`.
void Install(std::vector<Process> listed = DefaultProcesses());
// Only the two table requests; process names come from the layer's own
// tool help.
void InstallIpHelper();
// Only Process32First / Process32Next over `listed`; the layer's own
// snapshot is still taken and must still be closed.
void ServeProcesses(std::vector<Process> listed);

// Tool-help calls that fail as the platform's can.
HANDLE WINAPI FailingSnapshot(DWORD, DWORD);         // ERROR_NOT_ENOUGH_MEMORY
BOOL WINAPI FailingFirst(HANDLE, LPPROCESSENTRY32);  // ERROR_NO_MORE_FILES

// Entries as a person reads them: dotted addresses, host-order ports.
struct TcpEntry {
  DWORD state;
  const char* local;
  uint16_t localPort;
  const char* remote;
  uint16_t remotePort;
  DWORD pid;
};

struct UdpEntry {
  const char* local;
  uint16_t port;
  DWORD pid;
};

void SetTcp(const std::vector<TcpEntry>& entries);
void SetUdp(const std::vector<UdpEntry>& entries);

// The seven texts the list shows for an entry, its owner named from
// `processes`.
std::vector<std::string> ExpectedRow(const TcpEntry& entry);
std::vector<std::string> ExpectedRow(const UdpEntry& entry);

}  // namespace fake
