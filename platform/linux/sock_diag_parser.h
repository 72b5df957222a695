// Reads the reply of a NETLINK_SOCK_DIAG inet dump: the raw bytes of every
// datagram, in order. Safe on any input: nothing is read past the end, and a
// reply that isn't a whole, clean dump yields no entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/linux/socket_entry.h"

namespace platform {

enum class SockDiagStatus {
  kComplete,     // ended by NLMSG_DONE; the entries are the whole table
  kInterrupted,  // the kernel flagged the dump as torn (NLM_F_DUMP_INTR)
  kError,        // the kernel answered NLMSG_ERROR or a failed NLMSG_DONE
  kTruncated,    // a message runs past the end, or the reply stops before NLMSG_DONE
};

struct SockDiagResult {
  SockDiagStatus status = SockDiagStatus::kTruncated;
  int error = 0;  // errno the kernel gave with kError
};

// Reads a dump as its datagrams arrive and hands on every IPv4 and IPv6
// socket at once, so a large table is never held whole. What was handed on
// counts only when Result() is kComplete.
class SockDiagStream {
 public:
  using Socket = std::function<void(const SocketEntry&)>;
  explicit SockDiagStream(Socket socket) : m_socket(std::move(socket)) {}

  // One datagram, or several whole ones back to back. Nothing after the end
  // of the dump is read.
  void Feed(const uint8_t* data, size_t size);
  // kTruncated while the dump hasn't ended.
  SockDiagResult Result() const { return m_ended ? m_result : SockDiagResult{}; }
  bool Ended() const { return m_ended; }

 private:
  void End(SockDiagStatus status, int error);

  Socket m_socket;
  bool m_ended = false;
  bool m_interrupted = false;
  SockDiagResult m_result;
};

// Follows a dump datagram by datagram as a live reader receives it, with the
// parser's own walk: read on, stop, or give up because the kernel refused the
// request (an error before any socket).
class SockDiagFollower {
 public:
  enum class Step { kMore, kEnded, kRefused };

  SockDiagFollower() : m_stream([this](const SocketEntry&) { ++m_sockets; }) {}
  SockDiagFollower(const SockDiagFollower&) = delete;
  SockDiagFollower& operator=(const SockDiagFollower&) = delete;

  Step Take(const uint8_t* data, size_t size);
  // The errno of a refusal; 0 otherwise.
  int Refusal() const { return m_refusal; }

 private:
  size_t m_sockets = 0;
  int m_refusal = 0;
  SockDiagStream m_stream;
};

// Appends the dump's IPv4 and IPv6 sockets when it is complete; on any other
// status nothing is appended.
SockDiagResult ParseSockDiagReply(const uint8_t* data, size_t size, std::vector<SocketEntry>* entries);

}  // namespace platform
