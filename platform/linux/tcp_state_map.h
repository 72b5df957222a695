// Linux TCP states as the extended TCP table numbers them.
#pragma once

#include <cstdint>

namespace platform {

// 0 for a state the table has no number for.
uint32_t TableTcpState(uint8_t linuxState);

}  // namespace platform
