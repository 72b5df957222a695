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

// Installs the fake table requests and a tool-help snapshot that knows
// pid 100 as "alpha" and pid 200 as "beta".
void Install();

}  // namespace fake
