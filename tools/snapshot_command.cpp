/*
 * Runs the portlens-snapshot command: it parses the options, settles help, version and trace, then
 * opens a SnapshotSession for one snapshot or a repeated run. Snapshots go through WriteTaken when
 * the options need records and through the session's WritePlain otherwise, while a watch that
 * isn't by process writes changes. A repeated run shares one session over its ticks, and its
 * TickWaiter both paces them and tells whether the output was closed. Errors go to err, and the
 * returned int is the exit status.
 */
#include "tools/snapshot_command.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/endpoint_watch.h"
#include "tools/output_formats.h"
#include "tools/process_traffic.h"
#include "tools/snapshot_options.h"
#include "tools/snapshot_report.h"
#include "tools/snapshot_session.h"
#include "tools/tick_waiter.h"
#include "tools/trace_command.h"

#ifndef PORTLENS_VERSION
#define PORTLENS_VERSION "unknown"
#endif

namespace {

const char kHelp[] =
    "Usage: portlens-snapshot [OPTION]...\n"
    "\n"
    "Prints the machine's TCP and UDP endpoints with the process that owns\n"
    "each. Without options: one snapshot of the IPv4 endpoints exactly as the\n"
    "PortLens window lists them, a heading line, then UDP rows and TCP rows,\n"
    "seven tab-separated fields per line (backslashes and control characters\n"
    "written as \\\\, \\t, \\n or \\xNN so that each row is one line).\n"
    "\n"
    "  --format FORMAT     tsv (default), csv (RFC 4180), json, ndjson or\n"
    "                      openmetrics (for the node exporter's textfile\n"
    "                      collector); invalid UTF-8 in a text becomes U+FFFD\n"
    "                      in every format but tsv\n"
    "  --family 4|6|all    4 (default): the window's rows; 6: every IPv6\n"
    "                      socket but IPv4-mapped ones, dual-stack ones as ::;\n"
    "                      all: each socket once\n"
    "  --pid N             only endpoints owned by process N\n"
    "  --process NAME      only endpoints whose Process text is NAME\n"
    "  --port N            only endpoints with N as local or remote port\n"
    "  --state TEXT        only endpoints whose Status is TEXT (any case)\n"
    "  --listening         only listening TCP sockets and UDP sockets\n"
    "  --count N           N snapshots from one process, an empty line\n"
    "                      between them (with --watch: N ticks)\n"
    "  --interval SECONDS  time between them (default 0.5; 0.05 to 86400)\n"
    "  --watch [SECONDS]   print changes until interrupted: each tick's added,\n"
    "                      removed and changed endpoints (tsv and csv rows\n"
    "                      marked +, - or ~; ndjson events); every 0.5 s by\n"
    "                      default, at most every 0.05 s\n"
    "  --all-netns         every network namespace of the machine (needs\n"
    "                      CAP_SYS_ADMIN)\n"
    "  --wide              tsv and csv: traffic and identity fields after the seven\n"
    "  --by process        one record per owning process, with send and receive\n"
    "                      rates from the second snapshot of --count or --watch\n"
    "  --trace             every TCP connect, accept and close as it happens,\n"
    "                      until interrupted (tsv or ndjson; needs root, or\n"
    "                      CAP_BPF and CAP_PERFMON)\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Filters combine with AND. Exit status: 0 on success, 1 when the kernel\n"
    "can't be read or a privilege is missing, 2 on a usage error.\n"
    "\n"
    "Owners of other users' sockets show as \"Unknown\" unless the command runs\n"
    "as root, or its user is in the group portlens, whose members may run the\n"
    "installed owner helper. See portlens-snapshot(1).\n";

// Returns the status it was given, so a caller can report and leave in one statement. Only usage
// errors get the hint at --help.
int Fail(std::ostream& err, const std::string& error, int status) {
  err << "portlens-snapshot: " << error << (status == kExitUsage ? " (try --help)" : "") << '\n';
  return status;
}

// The end of a run that writes more than once: a closed output is the
// reader's way to stop it.
int Finish(std::ostream& out, const TickWaiter& waiter) {
  // Flushed first, so that a write error still hidden by buffering shows in the stream's state
  // before it is tested.
  out.flush();
  return out || waiter.OutputClosed() ? kExitOk : kExitFailed;
}

// One snapshot of the session's endpoints in the options' form; false with
// *error when the kernel couldn't be read.
bool WriteTaken(const SnapshotOptions& options, SnapshotSession& session, ProcessTraffic& traffic,
                const std::string& time, std::ostream& out, std::string* error) {
  std::vector<SnapshotEndpoint> endpoints;
  // On failure nothing has been written for this snapshot, and the counters in traffic stay as
  // they were.
  if (!session.Take(&endpoints, error)) return false;
  if (options.byProcess) {
    // Next replaces the counters it compares with, so it must run once per snapshot taken. A
    // process whose sockets grew by 3000 bytes over dump times 500,000,000 ns apart gets a rate of
    // 6000. The last flag is already true on the first tick, which gives the table its rate
    // columns before there are rates to fill them.
    WriteProcessSnapshot(options.format, traffic.Next(endpoints, session.DumpTimeNs()), time,
                         options.watch || options.count, out);
  } else {
    WriteSnapshot(options.format, endpoints, time, out, {options.wide, session.SeveralNamespaces()});
  }
  return true;
}

int RunRepeated(const SnapshotOptions& options, SnapshotSession& session, std::ostream& out, std::ostream& err,
                int outFd) {
  TickWaiter waiter(outFd);
  EndpointWatch watch;
  // Lives outside the loop because it carries the last tick's counters; one made anew each tick
  // would never have rates.
  ProcessTraffic traffic;
  std::string error;
  // Without a count, only a false Wait, a failed read or a failed write ends the loop. With a
  // count of 3 the ticks are 0, 1 and 2: the waits come before 1 and 2, and whole snapshots get
  // their empty line after 0 and 1 but not after 2.
  for (long tick = 0; !options.count || tick < *options.count; ++tick) {
    if (tick > 0 && !waiter.Wait(options.interval)) return Finish(out, waiter);
    // Read once per tick, so that everything stamped in this tick carries the same time.
    const std::string time = Rfc3339Now();
    if (options.watch && !options.byProcess) {
      // The watch keeps each tick's endpoints, so every tick takes a new list.
      std::vector<SnapshotEndpoint> taken;
      if (!session.Take(&taken, &error)) return Fail(err, error, kExitFailed);
      // Comes after the first Take, so a run that can't read the kernel at all leaves no lone
      // heading behind.
      if (tick == 0) WriteWatchHeading(options.format, out, options.wide);
      WriteChanges(options.format, watch.Next(std::move(taken)), time, out, options.wide);
    } else {
      // A watch by process writes each tick's records whole.
      if (options.NeedsRecords()) {
        if (!WriteTaken(options, session, traffic, time, out, &error)) return Fail(err, error, kExitFailed);
      } else if (!session.WritePlain(out, &error)) {
        return Fail(err, error, kExitFailed);
      }
      // The separator goes out with the snapshot, so a reader knows at once
      // that it is whole.
      if (!options.count || tick + 1 < *options.count) out << '\n';
    }
    // Each tick is pushed out before the next wait; otherwise a reader on a pipe could see it many
    // ticks late.
    out.flush();
    // Checked on every tick, since a run without a count would otherwise go on reading the kernel
    // for an output that takes nothing.
    if (!out) return Finish(out, waiter);
  }
  return Finish(out, waiter);
}

}  // namespace

int RunSnapshotCommand(int argc, char** argv, std::ostream& out, std::ostream& err, int outFd) {
  SnapshotOptions options;
  std::string error;
  if (!ParseSnapshotOptions(argc, argv, &options, &error)) return Fail(err, error, kExitUsage);
  // Help and version are answered before a session exists, so they work even where the kernel
  // can't be read.
  if (options.help) {
    out << kHelp;
    return kExitOk;
  }
  if (options.version) {
    out << "portlens-snapshot " << PORTLENS_VERSION << '\n';
    return kExitOk;
  }
  // Trace has its own check of the options and never reaches the session; RunTrace's result
  // becomes the exit status.
  if (options.trace) {
    error = TraceOptionsError(options);
    return error.empty() ? RunTrace(options, out, err, outFd) : Fail(err, error, kExitUsage);
  }
  SnapshotSession session(options, err);
  if (!session.Ready(&error)) return Fail(err, error, kExitFailed);
  if (options.watch || options.count) return RunRepeated(options, session, out, err, outFd);

  if (options.NeedsRecords()) {
    ProcessTraffic traffic;
    // With neither watch nor count set, this is the only snapshot, so records by process are
    // written without rate columns.
    if (!WriteTaken(options, session, traffic, Rfc3339Now(), out, &error)) return Fail(err, error, kExitFailed);
  } else if (!session.WritePlain(out, &error)) {
    // Sends whatever was already written to out ahead of the message on err.
    out.flush();
    return Fail(err, error, kExitFailed);
  }
  out.flush();
  // Unlike Finish, this makes no exception for a closed output: a single snapshot that couldn't be
  // written whole has failed.
  return out ? kExitOk : kExitFailed;
}
