// Endpoint and process tables the tests choose, served through the layer's
// export seams in place of the live kernel's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace fakes {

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

struct Process {
  DWORD pid;
  std::string name;
};

// Replaces the IP helper exports and the tool-help exports. Call before the
// dialog is constructed (the TCP table binds its entry point then).
void Install(std::vector<Process> processes);
void SetTcp(std::vector<TcpEntry> entries);
void SetUdp(std::vector<UdpEntry> entries);
// Number of TCP table requests so far: one per refresh.
int TcpRequests();

// The seven texts a row of each kind shows.
std::vector<std::string> ExpectedRow(const TcpEntry& entry);
std::vector<std::string> ExpectedRow(const UdpEntry& entry);

}  // namespace fakes
