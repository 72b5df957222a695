// A loopback TCP listener and a UDP socket on free ports, for tests that look
// for them in the endpoint tables.
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

namespace portlens_test {

class LoopbackSockets {
 public:
  LoopbackSockets();
  ~LoopbackSockets();
  LoopbackSockets(const LoopbackSockets&) = delete;
  LoopbackSockets& operator=(const LoopbackSockets&) = delete;

  bool Ready() const { return tcp_ != INVALID_SOCKET && udp_ != INVALID_SOCKET; }
  uint16_t TcpPort() const { return tcpPort_; }  // host byte order
  uint16_t UdpPort() const { return udpPort_; }

 private:
  SOCKET tcp_ = INVALID_SOCKET;
  SOCKET udp_ = INVALID_SOCKET;
  uint16_t tcpPort_ = 0;
  uint16_t udpPort_ = 0;
  bool started_ = false;
};

// 127.0.0.1 as the tables hold it (network byte order).
DWORD LoopbackAddressField();

// The owner pid the system's own owner-pid table gives the socket on
// 127.0.0.1:port (0 where it names none, as Wine does); -1 when the socket
// isn't there.
long long SystemOwnerPid(bool tcp, uint16_t port);

}  // namespace portlens_test
