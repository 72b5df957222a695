// One socket as the kernel lists it, before any IPv4 view is taken. Both the
// netlink dump and the /proc/net text parse into this.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types/tcp_counters.h"

namespace platform {

struct SocketEntry {
  int family = 0;                       // AF_INET or AF_INET6
  uint8_t state = 0;                    // Linux TCP state number (UDP uses CLOSE and ESTABLISHED)
  std::array<uint8_t, 16> localAddr{};  // network byte order; IPv4 fills the first 4 bytes
  uint16_t localPort = 0;               // host byte order
  std::array<uint8_t, 16> remoteAddr{};
  uint16_t remotePort = 0;
  uint64_t inode = 0;    // 0 for TIME_WAIT and not yet accepted connections
  bool v6only = false;   // IPV6_V6ONLY, as netlink reports it; false when unknown
  uint32_t uid = 0;      // the socket's owner as the kernel reports it
  TcpCounters counters;  // none unless the dump asked for tcp_info (TCP only)

  bool operator==(const SocketEntry& o) const {
    return family == o.family && state == o.state && localAddr == o.localAddr && localPort == o.localPort &&
           remoteAddr == o.remoteAddr && remotePort == o.remotePort && inode == o.inode && v6only == o.v6only &&
           uid == o.uid && counters == o.counters;
  }
};

}  // namespace platform
