#include "platform/linux/tcp_counters.h"

#include <linux/tcp.h>

#include <cstring>

namespace platform {
namespace {

// Where the counters sit in the kernel's struct tcp_info: fixed by its ABI
// since Linux 4.2, whatever the header at hand adds after them.
constexpr size_t kBytesAcked = 120;
constexpr size_t kBytesReceived = 128;
constexpr size_t kSegsOut = 136;
constexpr size_t kSegsIn = 140;
static_assert(offsetof(tcp_info, tcpi_bytes_acked) == kBytesAcked);
static_assert(offsetof(tcp_info, tcpi_bytes_received) == kBytesReceived);
static_assert(offsetof(tcp_info, tcpi_segs_out) == kSegsOut);
static_assert(offsetof(tcp_info, tcpi_segs_in) == kSegsIn);

template <typename Field>
std::optional<uint64_t> Read(const uint8_t* info, size_t size, size_t offset) {
  if (info == nullptr || size < offset || size - offset < sizeof(Field)) return std::nullopt;
  Field value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

}  // namespace

TcpCounters ReadTcpCounters(const uint8_t* info, size_t size) {
  TcpCounters counters;
  counters.bytesSent = Read<uint64_t>(info, size, kBytesAcked);
  counters.bytesReceived = Read<uint64_t>(info, size, kBytesReceived);
  counters.segmentsSent = Read<uint32_t>(info, size, kSegsOut);
  counters.segmentsReceived = Read<uint32_t>(info, size, kSegsIn);
  return counters;
}

}  // namespace platform
