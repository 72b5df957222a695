// Linux TCP states as the extended TCP table numbers them.
#pragma once

#include <cstdint>

namespace platform {

// The table's state numbers. The IP helper checks at compile time that its
// own names for them agree.
constexpr uint32_t kTableTcpClosed = 1;
constexpr uint32_t kTableTcpListen = 2;
constexpr uint32_t kTableTcpSynSent = 3;
constexpr uint32_t kTableTcpSynRcvd = 4;
constexpr uint32_t kTableTcpEstablished = 5;
constexpr uint32_t kTableTcpFinWait1 = 6;
constexpr uint32_t kTableTcpFinWait2 = 7;
constexpr uint32_t kTableTcpCloseWait = 8;
constexpr uint32_t kTableTcpClosing = 9;
constexpr uint32_t kTableTcpLastAck = 10;
constexpr uint32_t kTableTcpTimeWait = 11;

// 0 for a state the table has no number for.
uint32_t TableTcpState(uint8_t linuxState);

}  // namespace platform
