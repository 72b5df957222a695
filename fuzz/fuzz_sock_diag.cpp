// Arbitrary bytes as one NETLINK_SOCK_DIAG dump reply, then the IPv4 view of
// every socket it yields, as the endpoint tables take it.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/linux/ipv4_endpoint.h"
#include "platform/linux/sock_diag_parser.h"

namespace {

using platform::Ipv4Endpoint;
using platform::SockDiagStatus;
using platform::SocketEntry;

constexpr uint64_t kSentinelInode = 0x5EED;

bool AllZero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

bool IsMapped(const std::array<uint8_t, 16>& addr) {
  return AllZero(addr.data(), 10) && addr[10] == 0xFF && addr[11] == 0xFF;
}

bool SameEndpoint(const Ipv4Endpoint& a, const Ipv4Endpoint& b) {
  return a.linuxState == b.linuxState && a.localAddr == b.localAddr && a.localPort == b.localPort &&
         a.remoteAddr == b.remoteAddr && a.remotePort == b.remotePort && a.inode == b.inode && a.pid == b.pid;
}

void CheckIpv4View(const SocketEntry& entry) {
  Ipv4Endpoint fromNetlink, fromText;
  const bool netlink = platform::ToIpv4Endpoint(entry, true, &fromNetlink);
  const bool text = platform::ToIpv4Endpoint(entry, false, &fromText);
  // Not knowing IPV6_V6ONLY may hide a socket, never add or change one.
  if (text) FUZZ_CHECK(netlink && SameEndpoint(fromText, fromNetlink));
  if (!netlink) {
    FUZZ_CHECK(entry.family == AF_INET6);
    return;
  }
  const Ipv4Endpoint& v4 = fromNetlink;
  FUZZ_CHECK(v4.linuxState == entry.state && v4.localPort == entry.localPort && v4.remotePort == entry.remotePort &&
             v4.inode == entry.inode && v4.pid == 0);
  if (entry.family == AF_INET) {
    FUZZ_CHECK(std::equal(v4.localAddr.begin(), v4.localAddr.end(), entry.localAddr.begin()));
    FUZZ_CHECK(std::equal(v4.remoteAddr.begin(), v4.remoteAddr.end(), entry.remoteAddr.begin()));
    return;
  }
  FUZZ_CHECK(entry.family == AF_INET6);
  if (IsMapped(entry.localAddr)) {
    FUZZ_CHECK(std::equal(v4.localAddr.begin(), v4.localAddr.end(), entry.localAddr.begin() + 12));
    if (IsMapped(entry.remoteAddr)) {
      FUZZ_CHECK(std::equal(v4.remoteAddr.begin(), v4.remoteAddr.end(), entry.remoteAddr.begin() + 12));
    } else {
      FUZZ_CHECK(AllZero(entry.remoteAddr.data(), 16) && AllZero(v4.remoteAddr.data(), 4));
    }
    return;
  }
  // Only an unconnected dual-stack socket on :: is left; it shows as 0.0.0.0.
  FUZZ_CHECK(AllZero(entry.localAddr.data(), 16) && AllZero(entry.remoteAddr.data(), 16));
  FUZZ_CHECK(entry.remotePort == 0 && !entry.v6only && !text);
  FUZZ_CHECK(AllZero(v4.localAddr.data(), 4) && AllZero(v4.remoteAddr.data(), 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An entry already in the vector: sockets go after it, and a failed parse
  // gives back exactly what it was handed.
  SocketEntry sentinel;
  sentinel.inode = kSentinelInode;
  std::vector<SocketEntry> entries(1, sentinel);
  const platform::SockDiagResult result = platform::ParseSockDiagReply(data, size, &entries);

  FUZZ_CHECK(!entries.empty() && entries[0] == sentinel);
  if (result.status != SockDiagStatus::kComplete) FUZZ_CHECK(entries.size() == 1);
  if (result.status == SockDiagStatus::kError) {
    FUZZ_CHECK(result.error > 0);
  } else {
    FUZZ_CHECK(result.error == 0);
  }
  // Anything but a cut-off reply needs at least one whole message header.
  if (result.status != SockDiagStatus::kTruncated) FUZZ_CHECK(size >= sizeof(nlmsghdr));

  // Every socket takes a message of its own, at least a header and the body.
  const size_t sockets = entries.size() - 1;
  FUZZ_CHECK(sockets <= size / (sizeof(nlmsghdr) + sizeof(inet_diag_msg)));
  for (size_t i = 1; i < entries.size(); ++i) {
    FUZZ_CHECK(entries[i].family == AF_INET || entries[i].family == AF_INET6);
    CheckIpv4View(entries[i]);
    // A shorter tcp_info drops counters from its end only.
    const platform::TcpCounters& counters = entries[i].counters;
    if (counters.segmentsReceived) FUZZ_CHECK(counters.segmentsSent.has_value());
    if (counters.segmentsSent) FUZZ_CHECK(counters.bytesReceived.has_value());
    if (counters.bytesReceived) FUZZ_CHECK(counters.bytesSent.has_value());
  }

  // The live reader's view of the same bytes as one datagram: a refusal is a
  // failed dump without sockets, and reading on means the dump hasn't ended.
  platform::SockDiagFollower follower;
  const platform::SockDiagFollower::Step step = follower.Take(data, size);
  if (step == platform::SockDiagFollower::Step::kRefused) {
    FUZZ_CHECK(result.status == SockDiagStatus::kError && follower.Refusal() == result.error);
  } else {
    FUZZ_CHECK(follower.Refusal() == 0);
  }
  if (step == platform::SockDiagFollower::Step::kMore) FUZZ_CHECK(result.status == SockDiagStatus::kTruncated);
  return 0;
}
