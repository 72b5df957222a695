#include "tools/trace_command.h"

#include <memory>

#include "platform/types/connection_trace.h"
#include "tools/output_formats.h"
#include "tools/tick_waiter.h"
#include "tools/trace_output.h"

namespace {

// A wait with nothing to read: the trace wakes for events, a signal or a
// closed output long before.
constexpr double kIdleWait = 3600;

}  // namespace

std::string TraceOptionsError(const SnapshotOptions& options) {
  if (options.format != OutputFormat::kTsv && options.format != OutputFormat::kNdjson)
    return "--trace writes tsv or ndjson";
  if (options.watch || options.count) return "--trace runs until interrupted: no --watch or --count";
  if (options.allNamespaces) return "--trace sees every namespace's connections already: no --all-netns";
  if (options.filter.state || options.filter.listening) return "--trace takes the filters --pid, --process and --port";
  if (options.wide || options.byProcess) return "--trace writes its events alone: no --wide or --by process";
  return "";
}

int RunTrace(const SnapshotOptions& options, std::ostream& out, std::ostream& err, int outFd) {
  // Signals are held from here on, so one that comes during the load ends
  // the run once the trace is up, and everything is detached on the way out.
  TickWaiter waiter(outFd);
  platform::TraceFilter filter;
  filter.pid = options.filter.pid;
  filter.port = options.filter.port;
  std::string error;
  const std::unique_ptr<platform::ConnectionTrace> trace = platform::OpenConnectionTrace(filter, &error);
  if (!trace) {
    err << "portlens-snapshot: " << error << '\n';
    return 1;
  }
  WriteTraceStart(options.format, Rfc3339Now(), out);
  const platform::TraceSink write = [&options, &out](const platform::TraceEvent& event) {
    if (event.kind == platform::TraceEventKind::kLost) {
      WriteTraceLost(options.format, event, out);
      return;
    }
    const SnapshotEndpoint endpoint = EndpointOfTrace(event);
    if (options.filter.process && endpoint.process != *options.filter.process) return;
    WriteTraceEvent(options.format, event, endpoint, out);
  };
  for (;;) {
    out.flush();
    if (!out) break;
    if (!waiter.Wait(kIdleWait, trace->ReadyFd())) break;
    if (!trace->Drain(write)) {
      err << "portlens-snapshot: --trace can't read the kernel's events\n";
      return 1;
    }
  }
  out.flush();
  return 0;
}
