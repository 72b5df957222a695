#include "platform/linux/tcp_state_map.h"

#include <netinet/tcp.h>

namespace platform {
namespace {

// A connection request not yet accepted has had its own mini socket and state
// since Linux 4.4; glibc's header doesn't name it.
constexpr uint8_t kTcpNewSynRecv = 12;

}  // namespace

uint32_t TableTcpState(uint8_t linuxState) {
  switch (linuxState) {
    case TCP_ESTABLISHED:
      return kTableTcpEstablished;
    case TCP_SYN_SENT:
      return kTableTcpSynSent;
    case TCP_SYN_RECV:
      return kTableTcpSynRcvd;
    case TCP_FIN_WAIT1:
      return kTableTcpFinWait1;
    case TCP_FIN_WAIT2:
      return kTableTcpFinWait2;
    case TCP_TIME_WAIT:
      return kTableTcpTimeWait;
    case TCP_CLOSE:
      return kTableTcpClosed;
    case TCP_CLOSE_WAIT:
      return kTableTcpCloseWait;
    case TCP_LAST_ACK:
      return kTableTcpLastAck;
    case TCP_LISTEN:
      return kTableTcpListen;
    case TCP_CLOSING:
      return kTableTcpClosing;
    case kTcpNewSynRecv:
      return kTableTcpSynRcvd;
    default:
      return 0;
  }
}

}  // namespace platform
