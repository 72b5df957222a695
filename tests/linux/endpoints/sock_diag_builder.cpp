/*
 * Lays out netlink messages in memory so that parser tests can run without a kernel. Entry turns
 * address texts into a socket entry, Socket turns that entry into an inet_diag_msg followed by
 * attributes, and Message puts the header in front and the padding behind. Calls on the builder
 * append to one byte string in call order, and nothing adds the closing message by itself: a
 * complete reply needs Done as its last call.
 */
#include "sock_diag_builder.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>

namespace endpoint_test {
namespace {

void ParseAddress(const std::string& text, int* family, std::array<uint8_t, 16>* addr) {
  addr->fill(0);
  if (inet_pton(AF_INET, text.c_str(), addr->data()) == 1) {
    *family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), addr->data()) == 1) {
    *family = AF_INET6;
  } else {
    throw std::invalid_argument("bad address " + text);
  }
}

}  // namespace

std::string Attribute(uint16_t type, const std::string& payload) {
  rtattr attr;
  attr.rta_type = type;
  // The length covers header and payload but not the padding: a 1-byte payload has rta_len 5 and
  // takes up 8 bytes.
  attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(payload.size()));
  std::string bytes(reinterpret_cast<const char*>(&attr), sizeof attr);
  bytes += payload;
  bytes.resize(RTA_SPACE(payload.size()), '\0');
  return bytes;
}

platform::SocketEntry Entry(uint8_t state, const std::string& local, uint16_t localPort, const std::string& remote,
                            uint16_t remotePort, uint64_t inode, bool v6only) {
  platform::SocketEntry entry;
  int remoteFamily = 0;
  ParseAddress(local, &entry.family, &entry.localAddr);
  ParseAddress(remote, &remoteFamily, &entry.remoteAddr);
  // A message has a single family field for both addresses, so a mixed pair could not be written.
  if (remoteFamily != entry.family) throw std::invalid_argument("mixed families");
  entry.state = state;
  entry.localPort = localPort;
  entry.remotePort = remotePort;
  entry.inode = inode;
  entry.v6only = v6only;
  return entry;
}

// nlmsg_len leaves out the trailing padding, as netlink requires. A 4-byte body gives 20 and needs
// none; a 5-byte body gives 21 and is padded to 24, so that the next message starts on a 4-byte
// boundary.
void SockDiagBuilder::Message(uint16_t type, uint16_t flags, const std::string& body) {
  nlmsghdr header;
  std::memset(&header, 0, sizeof header);
  header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body.size()));
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<uint16_t>(flags | NLM_F_MULTI);
  header.nlmsg_seq = m_seq;
  m_bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  m_bytes += body;
  m_bytes.resize(m_bytes.size() + (NLMSG_ALIGN(header.nlmsg_len) - header.nlmsg_len), '\0');
}

// Ports go out in network byte order, and the inode is cut to the 32 bits the message has for it.
// The entry's counters are not written: a test that wants them passes an INET_DIAG_INFO attribute
// itself.
SockDiagBuilder& SockDiagBuilder::Socket(const platform::SocketEntry& entry, uint16_t flags,
                                         const std::string& attributes) {
  inet_diag_msg msg;
  std::memset(&msg, 0, sizeof msg);
  msg.idiag_family = static_cast<uint8_t>(entry.family);
  msg.idiag_state = entry.state;
  msg.id.idiag_sport = htons(entry.localPort);
  msg.id.idiag_dport = htons(entry.remotePort);
  std::memcpy(msg.id.idiag_src, entry.localAddr.data(), 16);
  std::memcpy(msg.id.idiag_dst, entry.remoteAddr.data(), 16);
  msg.idiag_inode = static_cast<uint32_t>(entry.inode);
  msg.idiag_uid = entry.uid;
  std::string body(reinterpret_cast<const char*>(&msg), sizeof msg);
  body += Attribute(INET_DIAG_SHUTDOWN, std::string(1, '\0'));
  if (entry.family == AF_INET6) body += Attribute(INET_DIAG_SKV6ONLY, std::string(1, entry.v6only ? '\1' : '\0'));
  body += attributes;
  Message(SOCK_DIAG_BY_FAMILY, flags, body);
  return *this;
}

SockDiagBuilder& SockDiagBuilder::Noop() {
  Message(NLMSG_NOOP, 0, "");
  return *this;
}

// The status is written with its sign unchanged, so a failed dump is Done(-EINTR), whereas Error
// takes the positive errno.
SockDiagBuilder& SockDiagBuilder::Done(int32_t status, uint16_t flags) {
  Message(NLMSG_DONE, flags, std::string(reinterpret_cast<const char*>(&status), sizeof status));
  return *this;
}

SockDiagBuilder& SockDiagBuilder::Error(int errnoValue) {
  nlmsgerr error;
  std::memset(&error, 0, sizeof error);
  // Netlink carries errors as negative errno values.
  error.error = -errnoValue;
  // The header of the refused request follows the error code; only that header is included, not
  // the request's body.
  error.msg.nlmsg_len = NLMSG_LENGTH(sizeof(inet_diag_req_v2));
  error.msg.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  Message(NLMSG_ERROR, 0, std::string(reinterpret_cast<const char*>(&error), sizeof error));
  return *this;
}

SockDiagBuilder& SockDiagBuilder::Raw(const std::string& bytes) {
  m_bytes += bytes;
  return *this;
}

}  // namespace endpoint_test
