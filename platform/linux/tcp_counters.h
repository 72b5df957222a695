// The traffic counters of one TCP socket, from the tcp_info the kernel adds
// to its socket-diagnostics record when a dump asks for it (INET_DIAG_INFO).
// An older kernel sends a shorter tcp_info: a counter that lies beyond what
// it sent is none, never read from past the end.
#pragma once

#include <cstddef>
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

// The counters of a tcp_info attribute's payload of `size` bytes.
TcpCounters ReadTcpCounters(const uint8_t* info, size_t size);

}  // namespace platform
