// A fixed set of loopback sockets in known states, opened by live tests and
// by the fixture recorder alike.
#pragma once

#include <cstdint>
#include <string>
#include <deque>
#include <vector>

#include "loopback_sockets.h"

namespace endpoint_test {

struct LoopbackScenario {
  // basePort 0 lets the kernel choose every port; otherwise the sockets take
  // basePort + 1 ... basePort + 20 (TCP) and basePort + 101 ... (UDP).
  bool Open(uint16_t basePort, std::string* error);

  // TCP, all on 127.0.0.1 unless named otherwise.
  uint16_t listenPort = 0;       // LISTEN
  uint16_t establishedPort = 0;  // client of an ESTABLISHED pair with listenPort
  uint16_t timeWaitPort = 0;     // client closed first: TIME_WAIT, no owner
  uint16_t halfClosedPort = 0;   // client shut down its side: FIN_WAIT2 / CLOSE_WAIT
  uint16_t dualStackPort = 0;    // :: listener without IPV6_V6ONLY: shows as 0.0.0.0
  uint16_t dualClientPort = 0;   // IPv4 client of it; the server side is IPv4-mapped
  uint16_t v6onlyPort = 0;       // :: listener with IPV6_V6ONLY: not shown
  uint16_t loopback6Port = 0;    // ::1 listener: not shown
  uint16_t fullQueuePort = 0;    // listener whose accept queue is full
  uint16_t queuedPort = 0;       // client waiting in that queue (server side has inode 0)
  uint16_t synSentPort = 0;      // client whose SYN the full queue drops: SYN_SENT

  // UDP.
  uint16_t udpLoopbackPort = 0;   // 127.0.0.1
  uint16_t udpAnyPort = 0;        // 0.0.0.0
  uint16_t udpDualStackPort = 0;  // :: without IPV6_V6ONLY: 0.0.0.0
  uint16_t udpV6onlyPort = 0;     // :: with IPV6_V6ONLY: not shown
  uint16_t udpConnectedPort = 0;  // 127.0.0.1, connected to udpLoopbackPort

  // Every port above; the tables' other entries belong to someone else.
  std::vector<uint16_t> TcpPorts() const;
  std::vector<uint16_t> UdpPorts() const;

  std::deque<Fd> held;  // a deque keeps references to earlier sockets valid
};

}  // namespace endpoint_test
