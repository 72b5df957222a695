// The loader of the TCP trace's BPF program (tcp_events.bpf.c): checks what
// it needs, loads and attaches the program with libbpf, and reads its ring
// buffer. Everything it loads goes when it is destroyed: the links, the
// programs, the maps and their descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/bpf/tcp_event_record.h"

struct tcp_events_bpf;
struct ring_buffer;

namespace platform {

struct TcpTraceSettings {
  uint32_t tgid = 0;  // 0: every process
  bool byPort = false;
  uint16_t port = 0;
  std::string btfPath = "/sys/kernel/btf/vmlinux";
};

class TcpTracer {
 public:
  using RecordSink = std::function<void(const tcp_event_record&)>;

  // Null with a one-line *error: the missing privilege, the missing kernel
  // feature, or what the kernel said to the load or the attach.
  static std::unique_ptr<TcpTracer> Open(const TcpTraceSettings& settings, std::string* error);
  ~TcpTracer();
  TcpTracer(const TcpTracer&) = delete;
  TcpTracer& operator=(const TcpTracer&) = delete;

  int ReadyFd() const;
  // Hands every waiting record to sink; false when the ring buffer can't be read.
  bool Drain(const RecordSink& sink);
  // What the kernel has counted so far, summed over CPUs.
  uint64_t Counter(tcp_event_counter which) const;

 private:
  TcpTracer() = default;
  static int OnRecord(void* context, void* data, size_t size);

  tcp_events_bpf* m_skeleton = nullptr;
  ring_buffer* m_ring = nullptr;
  const RecordSink* m_sink = nullptr;
};

}  // namespace platform
