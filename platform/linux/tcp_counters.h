// The traffic counters of one TCP socket, from the tcp_info the kernel adds
// to its socket-diagnostics record when a dump asks for it (INET_DIAG_INFO).
// An older kernel sends a shorter tcp_info: a counter that lies beyond what
// it sent is none, never read from past the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types/tcp_counters.h"

namespace platform {

// The counters of a tcp_info attribute's payload of `size` bytes.
TcpCounters ReadTcpCounters(const uint8_t* info, size_t size);

}  // namespace platform
