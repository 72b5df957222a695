#include "platform/linux/tcp_state_map.h"

#include <netinet/tcp.h>

#include "platform/iphlpapi/iphlpapi.h"

namespace platform {
namespace {

// A connection request not yet accepted has had its own mini socket and state
// since Linux 4.4; glibc's header doesn't name it.
constexpr uint8_t kTcpNewSynRecv = 12;

}  // namespace

uint32_t TableTcpState(uint8_t linuxState) {
  switch (linuxState) {
    case TCP_ESTABLISHED: return MIB_TCP_STATE_ESTAB;
    case TCP_SYN_SENT: return MIB_TCP_STATE_SYN_SENT;
    case TCP_SYN_RECV: return MIB_TCP_STATE_SYN_RCVD;
    case TCP_FIN_WAIT1: return MIB_TCP_STATE_FIN_WAIT1;
    case TCP_FIN_WAIT2: return MIB_TCP_STATE_FIN_WAIT2;
    case TCP_TIME_WAIT: return MIB_TCP_STATE_TIME_WAIT;
    case TCP_CLOSE: return MIB_TCP_STATE_CLOSED;
    case TCP_CLOSE_WAIT: return MIB_TCP_STATE_CLOSE_WAIT;
    case TCP_LAST_ACK: return MIB_TCP_STATE_LAST_ACK;
    case TCP_LISTEN: return MIB_TCP_STATE_LISTEN;
    case TCP_CLOSING: return MIB_TCP_STATE_CLOSING;
    case kTcpNewSynRecv: return MIB_TCP_STATE_SYN_RCVD;
    default: return 0;
  }
}

}  // namespace platform
