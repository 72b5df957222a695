// The traffic counters of one TCP socket, each none where the kernel gave
// none (a UDP socket, a dump that didn't ask, a kernel that sent less).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct TcpCounters {
  std::optional<uint64_t> bytesSent;         // tcpi_bytes_acked: payload the peer acknowledged
  std::optional<uint64_t> bytesReceived;     // tcpi_bytes_received
  std::optional<uint64_t> segmentsSent;      // tcpi_segs_out
  std::optional<uint64_t> segmentsReceived;  // tcpi_segs_in

  bool Any() const { return bytesSent || bytesReceived || segmentsSent || segmentsReceived; }
  bool operator==(const TcpCounters& o) const {
    return bytesSent == o.bytesSent && bytesReceived == o.bytesReceived && segmentsSent == o.segmentsSent &&
           segmentsReceived == o.segmentsReceived;
  }
  bool operator!=(const TcpCounters& o) const { return !(*this == o); }
};

}  // namespace platform
