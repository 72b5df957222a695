/*
 * Builds the IPv4 view of a socket in a local result and writes it out only once the socket has
 * qualified, so *out is unchanged on false.
 */
#include "platform/linux/ipv4_endpoint.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace platform {

bool IsUnspecified(const std::array<uint8_t, 16>& addr) {
  return std::all_of(addr.begin(), addr.end(), [](uint8_t b) { return b == 0; });
}

namespace {

// ::ffff:a.b.c.d
bool IsV4Mapped(const std::array<uint8_t, 16>& addr) {
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(addr.data(), kPrefix, sizeof kPrefix) == 0;
}

std::array<uint8_t, 4> Tail(const std::array<uint8_t, 16>& addr) { return {addr[12], addr[13], addr[14], addr[15]}; }

// An AF_INET entry holds its address in the first four of the sixteen bytes.
std::array<uint8_t, 4> Head(const std::array<uint8_t, 16>& addr) { return {addr[0], addr[1], addr[2], addr[3]}; }

}  // namespace

bool ToIpv4Endpoint(const SocketEntry& entry, bool v6onlyKnown, Ipv4Endpoint* out) {
  Ipv4Endpoint result;
  result.linuxState = entry.state;
  result.localPort = entry.localPort;
  result.remotePort = entry.remotePort;
  result.inode = entry.inode;
  const bool v6 = entry.family == AF_INET6;
  if (entry.family == AF_INET) {
    result.localAddr = Head(entry.localAddr);
    result.remoteAddr = Head(entry.remoteAddr);
  } else if (v6 && IsV4Mapped(entry.localAddr)) {
    result.localAddr = Tail(entry.localAddr);
    if (IsV4Mapped(entry.remoteAddr)) {
      result.remoteAddr = Tail(entry.remoteAddr);
    } else if (!IsUnspecified(entry.remoteAddr)) {
      return false;
    }
  } else if (v6 && IsUnspecified(entry.localAddr) && IsUnspecified(entry.remoteAddr) && entry.remotePort == 0) {
    // Both addresses stay at their zero defaults here. Without a known v6only flag the socket
    // can't be told from one that takes IPv6 alone, so it is left out.
    if (!v6onlyKnown || entry.v6only) return false;
  } else {
    return false;
  }
  *out = result;
  return true;
}

}  // namespace platform
