// The connection trace on Linux: the BPF program's records, with addresses
// as text, the table's state numbers, and owners named as the window names
// them (the executable's base name, else the task's command name).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "platform/linux/bpf/tcp_tracer.h"
#include "platform/linux/process_files.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/tcp_state_map.h"
#include "platform/types/connection_trace.h"

namespace platform {

namespace {

int64_t Nanoseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool IsIpv4Mapped(const uint8_t* address) {
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(address, kPrefix, sizeof kPrefix) == 0;
}

std::string AddressText(int family, const uint8_t* address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, address, text, sizeof text);
  return text;
}

TraceEventKind KindOf(uint8_t kind) {
  switch (kind) {
    case TCP_EVENT_CONNECT:
      return TraceEventKind::kConnect;
    case TCP_EVENT_ACCEPT:
      return TraceEventKind::kAccept;
    default:
      return TraceEventKind::kClose;
  }
}

// An owner's name and executable, read once per process while it runs.
struct OwnerFiles {
  std::string name;
  std::optional<std::string> exe;
};

class LinuxConnectionTrace : public ConnectionTrace {
 public:
  explicit LinuxConnectionTrace(std::unique_ptr<TcpTracer> tracer)
      : m_tracer(std::move(tracer)), m_clockOffset(Nanoseconds(CLOCK_REALTIME) - Nanoseconds(CLOCK_MONOTONIC)) {}

  int ReadyFd() const override { return m_tracer->ReadyFd(); }

  bool Drain(const TraceSink& sink) override {
    const bool read = m_tracer->Drain([this, &sink](const tcp_event_record& record) { sink(EventOf(record)); });
    // A record the ring buffer had no room for, and a connection the map
    // couldn't hold (its connect or accept never comes), are both lost.
    const uint64_t lost = m_tracer->Counter(TCP_EVENT_LOST) + m_tracer->Counter(TCP_EVENT_UNTRACKED);
    if (lost > m_reportedLost) {
      TraceEvent event;
      event.kind = TraceEventKind::kLost;
      event.timeNs = Nanoseconds(CLOCK_REALTIME);
      event.lost = lost - m_reportedLost;
      m_reportedLost = lost;
      sink(event);
    }
    return read;
  }

 private:
  TraceEvent EventOf(const tcp_event_record& r) {
    TraceEvent event;
    event.kind = KindOf(r.kind);
    event.timeNs = static_cast<int64_t>(r.time_ns) + m_clockOffset;
    if (r.family == AF_INET6 && !(IsIpv4Mapped(r.saddr) && IsIpv4Mapped(r.daddr))) {
      event.family = 6;
      event.localAddress = AddressText(AF_INET6, r.saddr);
      event.remoteAddress = AddressText(AF_INET6, r.daddr);
    } else {
      const size_t at = r.family == AF_INET6 ? 12 : 0;
      event.localAddress = AddressText(AF_INET, r.saddr + at);
      event.remoteAddress = AddressText(AF_INET, r.daddr + at);
    }
    event.localPort = r.sport;
    event.remotePort = r.dport;
    event.tableState = TableTcpState(r.state);
    event.uid = r.uid;
    event.inode = r.inode;
    event.netns = r.netns;
    if (r.owned) {
      event.pid = r.tgid;
      const OwnerFiles& owner = Owner(r.tgid, std::string(r.comm, strnlen(r.comm, sizeof r.comm)));
      event.process = owner.name;
      event.exe = owner.exe;
    } else {
      event.process = "Unknown";
    }
    if (event.kind == TraceEventKind::kClose) {
      if (r.timed) event.durationMs = r.duration_ns / 1000000;
      event.bytesSent = r.bytes_acked;
      event.bytesReceived = r.bytes_received;
    }
    return event;
  }

  // A pid reused by another program shows as another command name, which
  // reads the files again; one that runs the same program keeps them.
  const OwnerFiles& Owner(uint32_t pid, const std::string& comm) {
    auto it = m_owners.find(pid);
    if (it != m_owners.end() && it->second.first == comm) return it->second.second;
    if (m_owners.size() >= kMaxOwners) m_owners.clear();
    const KernelReader& reader = ReaderSession::Get().Reader();
    OwnerFiles files;
    std::string target;
    if (reader.ReadLink(std::to_string(pid) + "/exe", &target)) files.exe = target;
    if (!files.exe || !ExecutableBaseName(*files.exe, &files.name)) files.name = comm;
    return m_owners.insert_or_assign(pid, std::make_pair(comm, std::move(files))).first->second.second;
  }

  static constexpr size_t kMaxOwners = 4096;
  std::unique_ptr<TcpTracer> m_tracer;
  int64_t m_clockOffset;
  uint64_t m_reportedLost = 0;
  std::unordered_map<uint32_t, std::pair<std::string, OwnerFiles>> m_owners;
};

}  // namespace

std::unique_ptr<ConnectionTrace> OpenConnectionTrace(const TraceFilter& filter, std::string* error) {
  TcpTraceSettings settings;
  settings.tgid = filter.pid.value_or(0);
  settings.byPort = filter.port.has_value();
  settings.port = filter.port.value_or(0);
  std::unique_ptr<TcpTracer> tracer = TcpTracer::Open(settings, error);
  if (!tracer) return nullptr;
  return std::make_unique<LinuxConnectionTrace>(std::move(tracer));
}

}  // namespace platform
