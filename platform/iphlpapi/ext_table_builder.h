// Lays gathered endpoints out as the extended TCP and UDP table blocks, on the
// heap the caller names.
#pragma once

#include <vector>

#include "platform/iphlpapi/iphlpapi.h"
#include "platform/linux/ipv4_endpoint.h"

namespace platform {

// Sorted order: local address, local port, remote address, remote port, each
// compared as a number in host byte order; equal entries keep kernel order.
void SortEndpoints(std::vector<Ipv4Endpoint>* endpoints);

// 0, or ERROR_NOT_ENOUGH_MEMORY when the heap can't hold the block.
DWORD BuildTcpExTable(const std::vector<Ipv4Endpoint>& endpoints, HANDLE heap, MIB_TCPEXTABLE** table);
DWORD BuildUdpExTable(const std::vector<Ipv4Endpoint>& endpoints, HANDLE heap, MIB_UDPEXTABLE** table);

// The table's field forms: an address as its four network-order bytes, a port
// as its two network-order bytes at the lowest addresses and two zero bytes.
DWORD AddressField(const std::array<uint8_t, 4>& addr);
DWORD PortField(uint16_t port);

}  // namespace platform
