// Fake IP helper and tool-help exports for the table tests: crafted endpoint
// blocks and a fixed process list, installed through the layer's seams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/iphlpapi/iphlpapi.h"

namespace fake {

struct Calls {
  int tcpRequests = 0;
  int udpRequests = 0;
};

// Raw entries, written into the block byte for byte as given.
extern std::vector<MIB_TCPROW_EX> tcpEntries;
extern std::vector<MIB_UDPROW_EX> udpEntries;
extern DWORD tcpResult;  // what the fake request returns
extern DWORD udpResult;
extern Calls calls;

// Builds a DWORD from the four bytes as they lie in memory, lowest first.
DWORD Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// A name too long to be kept inside a CString, so copying it allocates.
constexpr DWORD kLongNamePid = 300;
constexpr const char* kLongName = "an-owner-whose-name-needs-its-own-block.exe";

// Installs the fake table requests and a tool-help snapshot that knows
// pid 100 as "alpha", pid 200 as "beta" and kLongNamePid as kLongName.
void Install();

}  // namespace fake
