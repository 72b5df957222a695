#include "platform/linux/sock_diag_parser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/linux/tcp_counters.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = sizeof(nlmsghdr);
constexpr size_t kAlign = 4;

size_t Align(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The attributes after the message body: IPV6_V6ONLY, and tcp_info where the
// dump asked for it. False when an attribute runs past the end of its message.
bool ReadAttributes(const uint8_t* data, size_t size, SocketEntry* entry) {
  size_t offset = 0;
  while (size - offset >= sizeof(rtattr)) {
    rtattr attr;
    std::memcpy(&attr, data + offset, sizeof attr);
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > size - offset) return false;
    if (attr.rta_type == INET_DIAG_SKV6ONLY && attr.rta_len > sizeof(rtattr)) {
      entry->v6only = data[offset + sizeof(rtattr)] != 0;
    } else if (attr.rta_type == INET_DIAG_INFO) {
      entry->counters = ReadTcpCounters(data + offset + sizeof(rtattr), attr.rta_len - sizeof(rtattr));
    }
    offset += Align(attr.rta_len);
    if (offset > size) break;  // padding of the last attribute may be cut off
  }
  return true;
}

bool ReadSocket(const uint8_t* body, size_t size, SocketEntry* entry) {
  inet_diag_msg msg;
  if (size < sizeof msg) return false;
  std::memcpy(&msg, body, sizeof msg);
  entry->family = msg.idiag_family;
  entry->state = msg.idiag_state;
  std::memcpy(entry->localAddr.data(), msg.id.idiag_src, 16);
  std::memcpy(entry->remoteAddr.data(), msg.id.idiag_dst, 16);
  entry->localPort = ntohs(msg.id.idiag_sport);
  entry->remotePort = ntohs(msg.id.idiag_dport);
  entry->inode = msg.idiag_inode;
  entry->uid = msg.idiag_uid;
  size_t attrs = Align(sizeof msg);
  return attrs >= size || ReadAttributes(body + attrs, size - attrs, entry);
}

// The errno of a kernel's negative error code. INT_MIN can't be negated and
// is no errno, so it reads as a protocol error like any other nonsense.
int ErrnoOf(int code) { return code < 0 && code != INT_MIN ? -code : EPROTO; }

}  // namespace

void SockDiagStream::End(SockDiagStatus status, int error) {
  m_ended = true;
  m_result = SockDiagResult{status, error};
}

void SockDiagStream::Feed(const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  size_t offset = 0;
  while (!m_ended && size - offset >= kHeaderSize) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, kHeaderSize);
    if (header.nlmsg_len < kHeaderSize || header.nlmsg_len > size - offset) {
      End(SockDiagStatus::kTruncated, 0);
      return;
    }
    if (header.nlmsg_flags & NLM_F_DUMP_INTR) m_interrupted = true;
    const uint8_t* body = data + offset + kHeaderSize;
    const size_t bodySize = header.nlmsg_len - kHeaderSize;

    if (header.nlmsg_type == NLMSG_ERROR) {
      int error = EPROTO;
      if (bodySize >= sizeof(int)) {
        std::memcpy(&error, body, sizeof error);
        error = ErrnoOf(error);
      }
      End(SockDiagStatus::kError, error);
      return;
    }
    if (header.nlmsg_type == NLMSG_DONE) {
      // A dump that failed part-way carries the negative errno here.
      int status = 0;
      if (bodySize >= sizeof(int)) std::memcpy(&status, body, sizeof status);
      if (status < 0) {
        End(SockDiagStatus::kError, ErrnoOf(status));
      } else {
        End(m_interrupted ? SockDiagStatus::kInterrupted : SockDiagStatus::kComplete, 0);
      }
      return;
    }
    // TCPDIAG_GETSOCK: the older request's replies, records of the same form.
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) {
      SocketEntry entry;
      if (!ReadSocket(body, bodySize, &entry)) {
        End(SockDiagStatus::kTruncated, 0);
        return;
      }
      if (entry.family == AF_INET || entry.family == AF_INET6) m_socket(entry);
    }
    // Anything else (NLMSG_NOOP, unknown types) carries no socket.
    const size_t step = Align(header.nlmsg_len);
    if (step > size - offset) return;  // the last message's padding may be cut off
    offset += step;
  }
}

SockDiagFollower::Step SockDiagFollower::Take(const uint8_t* data, size_t size) {
  m_stream.Feed(data, size);
  if (!m_stream.Ended()) return Step::kMore;
  const SockDiagResult result = m_stream.Result();
  if (result.status == SockDiagStatus::kError && m_sockets == 0) {
    m_refusal = result.error;
    return Step::kRefused;
  }
  return Step::kEnded;
}

SockDiagResult ParseSockDiagReply(const uint8_t* data, size_t size, std::vector<SocketEntry>* entries) {
  const size_t keep = entries->size();
  SockDiagStream stream([entries](const SocketEntry& entry) { entries->push_back(entry); });
  stream.Feed(data, size);
  const SockDiagResult result = stream.Result();
  if (result.status != SockDiagStatus::kComplete) entries->resize(keep);
  return result;
}

}  // namespace platform
