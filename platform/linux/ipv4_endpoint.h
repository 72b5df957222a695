// A socket as the IPv4 tables show it, and how IPv6 sockets that serve IPv4
// peers are folded into that view.
#pragma once

#include <array>
#include <cstdint>

#include "platform/linux/socket_entry.h"

namespace platform {

struct Ipv4Endpoint {
  uint8_t linuxState = 0;
  std::array<uint8_t, 4> localAddr{};  // network byte order
  uint16_t localPort = 0;              // host byte order
  std::array<uint8_t, 4> remoteAddr{};
  uint16_t remotePort = 0;
  uint64_t inode = 0;
  uint32_t pid = 0;    // owner; 0 when none could be named
  uint32_t order = 0;  // scratch for sorting (in the struct's padding)
};

// False when the socket has no IPv4 face. IPv4 sockets pass as they are. An
// IPv6 socket passes when its local address is IPv4-mapped (remote mapped or
// unspecified), or when it is unconnected on :: without IPV6_V6ONLY, which
// takes IPv4 traffic on every address and so shows as 0.0.0.0. When
// v6onlyKnown is false the second case is left out.
bool ToIpv4Endpoint(const SocketEntry& entry, bool v6onlyKnown, Ipv4Endpoint* out);

// All sixteen bytes zero: "::".
bool IsUnspecified(const std::array<uint8_t, 16>& addr);

}  // namespace platform
