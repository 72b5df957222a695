// A stream of TCP connection events from the kernel, whichever backend
// delivers it: the types, and the one function each build links an
// implementation of (on Linux a BPF program; on Windows a refusal).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class TraceEventKind { kConnect, kAccept, kClose, kLost };

struct TraceEvent {
  TraceEventKind kind = TraceEventKind::kConnect;
  int64_t timeNs = 0;  // CLOCK_REALTIME
  int family = 4;      // IPv4-mapped connections as 4
  std::string localAddress;
  uint16_t localPort = 0;
  std::string remoteAddress;
  uint16_t remotePort = 0;
  // The table's state number: the state reached, or for a close the one
  // it closed from.
  uint32_t tableState = 0;
  std::optional<uint32_t> pid;  // null: no process took the connection
  std::string process;          // the owner's name, "Unknown" without one
  std::optional<std::string> exe;
  uint32_t uid = 0;
  uint64_t inode = 0;  // 0 while the socket has no file (an accept)
  uint64_t netns = 0;
  std::optional<uint64_t> durationMs;  // close: null when opened before the trace
  uint64_t bytesSent = 0;              // close: bytes the peer acknowledged
  uint64_t bytesReceived = 0;
  uint64_t lost = 0;  // kLost: events the kernel had no room for since the last report
};

struct TraceFilter {
  std::optional<uint32_t> pid;
  std::optional<uint16_t> port;  // local or remote
};

using TraceSink = std::function<void(const TraceEvent&)>;

class ConnectionTrace {
 public:
  virtual ~ConnectionTrace() = default;
  // A descriptor that becomes readable when events are waiting.
  virtual int ReadyFd() const = 0;
  // Hands every waiting event to sink without blocking; false when the
  // kernel can't be read.
  virtual bool Drain(const TraceSink& sink) = 0;
};

// Null, with a one-line *error naming what is missing (a privilege, a
// kernel feature), when the trace can't start. Filtered events may be
// dropped before they reach user space.
std::unique_ptr<ConnectionTrace> OpenConnectionTrace(const TraceFilter& filter, std::string* error);

}  // namespace platform
