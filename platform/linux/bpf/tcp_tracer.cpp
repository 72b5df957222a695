#include "platform/linux/bpf/tcp_tracer.h"

#include <bpf/bpf.h>
#include <bpf/btf.h>
#include <bpf/libbpf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/bpf_privilege.h"
#include "tcp_events.skel.h"

namespace platform {

namespace {

// libbpf's own messages would add lines to the one the command prints.
int Quiet(enum libbpf_print_level /*level*/, const char* /*format*/, va_list /*args*/) { return 0; }

class QuietLibbpf {
 public:
  QuietLibbpf() : m_old(libbpf_set_print(Quiet)) {}
  ~QuietLibbpf() { libbpf_set_print(m_old); }
  QuietLibbpf(const QuietLibbpf&) = delete;
  QuietLibbpf& operator=(const QuietLibbpf&) = delete;

 private:
  libbpf_print_fn_t m_old;
};

std::string Reason(int error) { return std::strerror(error < 0 ? -error : error); }

// Whether the kernel has what the program attaches to: its type
// information, and in it the state-change tracepoint. Empty when it has.
std::string MissingKernelFeature(const std::string& btfPath) {
  if (access(btfPath.c_str(), R_OK) != 0) {
    return "--trace needs the kernel's type information (" + btfPath + "), which this kernel doesn't offer";
  }
  btf* types = btf__parse(btfPath.c_str(), nullptr);
  if (types == nullptr) return "--trace can't read the kernel's type information (" + btfPath + ")";
  std::string missing;
  if (btf__find_by_name_kind(types, "btf_trace_inet_sock_set_state", BTF_KIND_TYPEDEF) < 0) {
    missing = "--trace needs the tracepoint sock:inet_sock_set_state, which this kernel lacks";
  }
  btf__free(types);
  return missing;
}

// Where the accept is found, in the order tried.
enum class AcceptHook {
  kTrampoline,     // the return of inet_csk_accept(): where the kernel allows trampolines
  kSyscallEvents,  // the tracefs events of accept()'s and accept4()'s return
  kEverySyscall,   // every system call's return, which leaves the others at once
};

// The tracefs events are there only where tracefs is mounted, which the
// command leaves to the administrator.
bool SyscallEventsMounted() {
  for (const char* tracefs : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
    const std::string events = std::string(tracefs) + "/events/syscalls/";
    if (access((events + "sys_exit_accept/id").c_str(), R_OK) == 0 &&
        access((events + "sys_exit_accept4/id").c_str(), R_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<AcceptHook> AcceptHooks() {
  std::vector<AcceptHook> hooks = {AcceptHook::kTrampoline};
  if (SyscallEventsMounted()) hooks.push_back(AcceptHook::kSyscallEvents);
  hooks.push_back(AcceptHook::kEverySyscall);
  return hooks;
}

}  // namespace

std::unique_ptr<TcpTracer> TcpTracer::Open(const TcpTraceSettings& settings, std::string* error) {
  if (!MayLoadTracingPrograms()) {
    *error = "--trace needs root, or CAP_BPF and CAP_PERFMON, to load its BPF program";
    return nullptr;
  }
  *error = MissingKernelFeature(settings.btfPath);
  if (!error->empty()) return nullptr;
  const QuietLibbpf quiet;
  std::unique_ptr<TcpTracer> tracer(new TcpTracer);
  // The first way to find the accept that the kernel takes: see AcceptHooks.
  std::string failure = "--trace: the kernel offers no way to see accepts";
  for (const AcceptHook hook : AcceptHooks()) {
    tcp_events_bpf__destroy(tracer->m_skeleton);
    tracer->m_skeleton = tcp_events_bpf__open();
    if (tracer->m_skeleton == nullptr) {
      *error = "--trace can't open its BPF program (" + Reason(errno) + ")";
      return nullptr;
    }
    tracer->m_skeleton->rodata->filter_tgid = settings.tgid;
    tracer->m_skeleton->rodata->filter_by_port = settings.byPort ? 1 : 0;
    tracer->m_skeleton->rodata->filter_port = settings.port;
    auto& progs = tracer->m_skeleton->progs;
    bpf_program__set_autoload(progs.on_accept, hook == AcceptHook::kTrampoline);
    bpf_program__set_autoload(progs.on_accept_exit, hook == AcceptHook::kSyscallEvents);
    bpf_program__set_autoload(progs.on_accept4_exit, hook == AcceptHook::kSyscallEvents);
    bpf_program__set_autoload(progs.on_accept_return, hook == AcceptHook::kEverySyscall);
    int status = tcp_events_bpf__load(tracer->m_skeleton);
    if (status != 0) {
      failure = "--trace: the kernel refused its BPF program (" + Reason(status) + ")";
      continue;
    }
    status = tcp_events_bpf__attach(tracer->m_skeleton);
    if (status != 0) {
      failure = "--trace: the kernel refused to attach its BPF program (" + Reason(status) + ")";
      continue;
    }
    failure.clear();
    break;
  }
  if (!failure.empty() || tracer->m_skeleton == nullptr) {
    *error = failure;
    return nullptr;
  }
  tracer->m_ring =
      ring_buffer__new(bpf_map__fd(tracer->m_skeleton->maps.events), &TcpTracer::OnRecord, tracer.get(), nullptr);
  if (tracer->m_ring == nullptr) {
    *error = "--trace can't read its ring buffer (" + Reason(errno) + ")";
    return nullptr;
  }
  return tracer;
}

TcpTracer::~TcpTracer() {
  ring_buffer__free(m_ring);
  tcp_events_bpf__destroy(m_skeleton);
}

int TcpTracer::ReadyFd() const { return ring_buffer__epoll_fd(m_ring); }

int TcpTracer::OnRecord(void* context, void* data, size_t size) {
  auto* tracer = static_cast<TcpTracer*>(context);
  if (size < sizeof(tcp_event_record)) return 0;
  tcp_event_record record;
  std::memcpy(&record, data, sizeof record);
  (*tracer->m_sink)(record);
  return 0;
}

bool TcpTracer::Drain(const RecordSink& sink) {
  m_sink = &sink;
  const int consumed = ring_buffer__consume(m_ring);
  m_sink = nullptr;
  return consumed >= 0 || consumed == -EINTR;
}

uint64_t TcpTracer::Counter(tcp_event_counter which) const {
  const int cpus = libbpf_num_possible_cpus();
  if (cpus <= 0) return 0;
  std::vector<uint64_t> values(static_cast<size_t>(cpus), 0);
  const uint32_t key = which;
  if (bpf_map_lookup_elem(bpf_map__fd(m_skeleton->maps.counters), &key, values.data()) != 0) return 0;
  uint64_t sum = 0;
  for (uint64_t value : values) sum += value;
  return sum;
}

}  // namespace platform
