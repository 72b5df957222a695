// The live socket-diagnostics dump: one NETLINK_SOCK_DIAG request, and every
// reply datagram handed on as it comes, for the parser (or a recording) to
// read.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/fd_closer.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"

namespace platform {
namespace {

// The kernel never builds a dump datagram larger than 32 KiB.
constexpr size_t kDatagramBuffer = size_t{64} * 1024;
// Bounds that keep a misbehaving peer from holding the caller forever.
constexpr size_t kMaxReplyBytes = size_t{256} * 1024 * 1024;
constexpr int kMaxInterruptions = 100;
constexpr int kReceiveTimeoutSeconds = 5;
// Sockets that are only bound (Linux 6.6+); they have no place in the tables
// and /proc/net doesn't list them either.
constexpr uint32_t kTcpBoundInactiveBit = 1u << 13;
constexpr uint32_t kAllStates = ~kTcpBoundInactiveBit;
// TIME_WAIT and request sockets (TCP_NEW_SYN_RECV): never held by a descriptor.
constexpr uint32_t kHeldStates = kAllStates & ~((1u << 6) | (1u << 12));

int Send(int fd, const void* message, size_t size) {
  sockaddr_nl kernel;
  std::memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  for (int tries = 0; tries < kMaxInterruptions; ++tries) {
    ssize_t sent = ::sendto(fd, message, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    if (sent == static_cast<ssize_t>(size)) return 0;
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 ? errno : EIO;
  }
  return EINTR;
}

int SendRequest(int fd, int family, int protocol, uint8_t extensions, uint32_t states) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message;
  std::memset(&message, 0, sizeof message);
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = static_cast<uint8_t>(protocol);
  message.request.idiag_states = states;
  // For IPv6 sockets the kernel adds INET_DIAG_SKV6ONLY unasked; the plain
  // dump asks for nothing more.
  message.request.idiag_ext = extensions;
  return Send(fd, &message, sizeof message);
}

// The older TCP request, which the kernel answers with the sockets of both
// families from one pass over its tables (the newer one takes a pass per
// family). Its replies carry the same records under TCPDIAG_GETSOCK.
int SendBothFamiliesTcpRequest(int fd, uint8_t extensions, uint32_t states) {
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } message;
  std::memset(&message, 0, sizeof message);
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = TCPDIAG_GETSOCK;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = 1;
  message.request.idiag_family = AF_INET;  // not looked at: the dump covers both
  message.request.idiag_states = states;
  message.request.idiag_ext = extensions;
  return Send(fd, &message, sizeof message);
}

}  // namespace

int ProcKernelReader::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  return Dump(family, protocol, 0, kAllStates, bytes);
}

int ProcKernelReader::DumpSockDiagWithInfo(int family, int protocol, const ReplyBytes& bytes) const {
  return Dump(family, protocol, 1u << (INET_DIAG_INFO - 1), kAllStates, bytes);
}

int ProcKernelReader::DumpSockDiagHeld(int family, int protocol, const ReplyBytes& bytes) const {
  return Dump(family, protocol, 0, kHeldStates, bytes);
}

int ProcKernelReader::Dump(int family, int protocol, uint8_t extensions, uint32_t states,
                           const ReplyBytes& bytes) const {
  const bool bothFamilies = family == AF_UNSPEC;
  if (bothFamilies && (protocol != IPPROTO_TCP || m_bothFamiliesRefused)) return EAFNOSUPPORT;
  int error = DumpFromKernel(family, protocol, extensions, states, bytes);
  // A kernel that refuses the older request refuses it every time.
  if (bothFamilies && error != 0 && error != EINTR && error != ETIMEDOUT) m_bothFamiliesRefused = true;
  return error;
}

int ProcKernelReader::DumpFromKernel(int family, int protocol, uint8_t extensions, uint32_t states,
                                     const ReplyBytes& bytes) const {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return errno;
  FdCloser closer(fd);

  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  const int sent = family == AF_UNSPEC ? SendBothFamiliesTcpRequest(fd, extensions, states)
                                       : SendRequest(fd, family, protocol, extensions, states);
  if (sent != 0) return sent;

  // One datagram at a time: the buffer is all the dump ever takes here.
  std::vector<char> buffer(kDatagramBuffer);
  size_t total = 0;
  int interruptions = 0;
  // The parser's walk says where the dump ends; a request the kernel refused
  // (udp_diag missing, say) ends in an error before any socket.
  SockDiagFollower follower;
  for (;;) {
    sockaddr_nl from;
    socklen_t fromSize = sizeof from;
    ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) {
      if (errno == EINTR && ++interruptions < kMaxInterruptions) continue;
      int error = errno;
      return error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
    }
    const size_t size = static_cast<size_t>(n);
    total += size;
    if (size > buffer.size() || total > kMaxReplyBytes) return EMSGSIZE;
    if (size == 0) return EIO;
    if (fromSize < sizeof from || from.nl_pid != 0) continue;  // only the kernel answers a dump

    const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
    const SockDiagFollower::Step step = follower.Take(data, size);
    if (step == SockDiagFollower::Step::kRefused) return follower.Refusal();
    bytes(data, size);
    if (step == SockDiagFollower::Step::kEnded) return 0;  // the parser judges errors and breaks
  }
}

}  // namespace platform
