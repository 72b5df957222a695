// Builds socket-diagnostics replies byte for byte, as the kernel lays them
// out, and socket entries from address texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/socket_entry.h"

namespace endpoint_test {

// An entry from "127.0.0.1" or "::ffff:127.0.0.1" style texts; the family
// follows the local address.
platform::SocketEntry Entry(uint8_t state, const std::string& local, uint16_t localPort, const std::string& remote,
                            uint16_t remotePort, uint64_t inode, bool v6only = false);

// One attribute with its header and the padding after it.
std::string Attribute(uint16_t type, const std::string& payload);

class SockDiagBuilder {
 public:
  // One SOCK_DIAG_BY_FAMILY message. IPv6 sockets carry INET_DIAG_SKV6ONLY
  // as the kernel adds it; every socket also carries an attribute the parser
  // has to skip, and then `attributes` as they are.
  SockDiagBuilder& Socket(const platform::SocketEntry& entry, uint16_t flags = 0, const std::string& attributes = "");
  SockDiagBuilder& Noop();
  SockDiagBuilder& Done(int32_t status = 0, uint16_t flags = 0);
  SockDiagBuilder& Error(int errnoValue);
  // Raw bytes, for broken replies.
  SockDiagBuilder& Raw(const std::string& bytes);

  const std::string& Bytes() const { return m_bytes; }

 private:
  void Message(uint16_t type, uint16_t flags, const std::string& body);
  std::string m_bytes;
  uint32_t m_seq = 1;
};

}  // namespace endpoint_test
