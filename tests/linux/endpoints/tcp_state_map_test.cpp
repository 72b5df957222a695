/*
 * Checks the translation of kernel TCP state numbers into table numbers, including that 3 and 12
 * share one table state and that numbers outside 1 to 12 give 0.
 */
#include "platform/linux/tcp_state_map.h"

#include <gtest/gtest.h>

#include "platform/iphlpapi/iphlpapi.h"

namespace {

TEST(TcpStateMap, EveryLinuxStateHasItsTableNumber) {
  struct Case {
    uint8_t kernel;
    uint32_t table;
  };
  // Linux numbers from include/net/tcp_states.h.
  const Case cases[] = {
      {1, MIB_TCP_STATE_ESTAB},
      {2, MIB_TCP_STATE_SYN_SENT},
      {3, MIB_TCP_STATE_SYN_RCVD},
      {4, MIB_TCP_STATE_FIN_WAIT1},
      {5, MIB_TCP_STATE_FIN_WAIT2},
      {6, MIB_TCP_STATE_TIME_WAIT},
      {7, MIB_TCP_STATE_CLOSED},
      {8, MIB_TCP_STATE_CLOSE_WAIT},
      {9, MIB_TCP_STATE_LAST_ACK},
      {10, MIB_TCP_STATE_LISTEN},
      {11, MIB_TCP_STATE_CLOSING},
      {12, MIB_TCP_STATE_SYN_RCVD},
      {0, 0},
      {13, 0},
      {255, 0},
  };
  // The cast makes a failure print the state as a number; a uint8_t would print as a character.
  for (const Case& c : cases) EXPECT_EQ(platform::TableTcpState(c.kernel), c.table) << int(c.kernel);
}

}  // namespace
