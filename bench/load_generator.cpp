/*
 * Turns a benchmark scenario into socket and process counts, hands them to a child process as
 * options, and controls that child through two pipes. The child's output pipe carries one "ready"
 * line, which ends the wait in Start; its input pipe stays open as long as the load should last,
 * and closing it is the stop request. Separate helpers watch the kernel's TIME_WAIT count so that
 * a phase can begin from a low level.
 */
#include "bench/load_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/measure.h"

namespace bench {
namespace {

constexpr int kReadyTimeoutMs = 180000;
constexpr int kStopTimeoutMs = 30000;
constexpr int64_t kTimeWaitSettleNs = 65'000'000'000;

}  // namespace

// The connections get what UDP sockets and listeners leave over, halved because both ends of a
// pair count. For 12,000 entries: 100 processes, 600 UDP sockets, 120 listeners and (12,000 - 600
// - 120) / 2 = 5,640 pairs; churn then replaces 56 pairs a second.
LoadPlan LoadPlan::ForEntries(int entries, bool churn) {
  LoadPlan load;
  load.processes = std::clamp(entries / 120, 50, 200);
  load.udp = entries / 20;
  load.listeners = std::max(load.processes, entries / 100);
  load.connections = std::max(0, (entries - load.udp - load.listeners) / 2);
  if (churn) {
    load.churnConnections = std::max(10, load.connections / 100);
    load.churnProcesses = 10;
  }
  return load;
}

LoadPlan LoadPlan::TimeWait(int timewait) {
  LoadPlan load;
  load.processes = 120;
  load.listeners = 120;
  load.udp = 60;
  load.connections = 300;
  load.timewait = timewait;
  return load;
}

LoadPlan LoadPlan::Prefork(int entries) {
  LoadPlan load = ForEntries(entries, false);
  load.idleProcesses = 1000;
  return load;
}

LoadPlan LoadPlan::ConnectionChurn(int entries, int perSecond) {
  LoadPlan load = ForEntries(entries, false);
  load.shortConnections = perSecond;
  return load;
}

// The load generator's count: its TIME_WAIT keeper adds 16 listeners, the
// prefork server one.
long LoadPlan::Entries() const {
  // Each holder process opens at least one listener, so the process count is the floor for
  // listeners. TimeWait(20000) gives 600 + 120 + 60 + 20,016 = 20,796. Short connections come and
  // go and are not counted.
  return 2L * connections + std::max(listeners, processes) + udp + (timewait > 0 ? timewait + 16 : 0) +
         (idleProcesses > 0 ? 1 : 0);
}

long TimeWaitEntries() {
  FILE* file = std::fopen("/proc/net/sockstat", "r");
  if (file == nullptr) return -1;
  long count = -1;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Only the "TCP:" line carries the wanted figure; skipping the four characters of " tw " lands
    // on the number. Without such a line the result stays -1.
    const char* tw = std::strstr(line, " tw ");
    if (std::strncmp(line, "TCP:", 4) == 0 && tw != nullptr) count = std::strtol(tw + 4, nullptr, 10);
  }
  std::fclose(file);
  return count;
}

void SettleTimeWait(long most) {
  const int64_t deadline = MonotonicNs() + kTimeWaitSettleNs;
  long left = TimeWaitEntries();
  if (left > most) std::fprintf(stderr, "  waiting for %ld TIME_WAIT entries to expire\n", left);
  // An unknown count of -1 is below any limit of 0 or more, so the wait then ends at once instead
  // of running to the deadline.
  while (left > most && MonotonicNs() < deadline) {
    SleepUntilNs(MonotonicNs() + 1'000'000'000);
    left = TimeWaitEntries();
  }
}

bool LoadGenerator::Start(const LoadPlan& load) {
  // Ends a load still running from an earlier Start, so that one object can serve several phases
  // in turn.
  Stop();
  Pipe out;
  std::vector<std::string> argv = {m_program,
                                   "--connections",
                                   std::to_string(load.connections),
                                   "--listeners",
                                   std::to_string(load.listeners),
                                   "--udp",
                                   std::to_string(load.udp),
                                   "--processes",
                                   std::to_string(load.processes),
                                   "--churn-connections",
                                   std::to_string(load.churnConnections),
                                   "--churn-processes",
                                   std::to_string(load.churnProcesses),
                                   "--timewait",
                                   std::to_string(load.timewait),
                                   "--short-connections",
                                   std::to_string(load.shortConnections),
                                   "--idle-processes",
                                   std::to_string(load.idleProcesses),
                                   "--duration",
                                   std::to_string(load.durationSeconds),
                                   "--stdin-stop"};
  if (!m_stdin.Open() || !out.Open() || !m_child.Start(argv, m_stdin.read, out.write)) return false;
  m_stdin.CloseRead();
  // The parent must drop its copy of the write end, or ReadLine would see no end of input when the
  // child dies early and would sit out the full time-out.
  out.CloseWrite();
  std::string line;
  if (!ReadLine(out.read, kReadyTimeoutMs, &line) || line.compare(0, 6, "ready ") != 0) {
    std::fprintf(stderr, "bench: the load generator did not get ready\n");
    Stop();
    return false;
  }
  // The number follows the six characters of "ready ", so "ready 12000" yields 12000. It is the
  // child's own count, not the plan's.
  m_entries = std::strtol(line.c_str() + 6, nullptr, 10);
  return true;
}

void LoadGenerator::Stop() {
  if (!m_child.Running()) return;
  // The child was started with --stdin-stop, so end of input makes it leave its loop and end its
  // holders. This has to come before Wait, which would otherwise run into its time-out and kill
  // the child.
  m_stdin.CloseWrite();
  if (!m_child.Wait(kStopTimeoutMs)) std::fprintf(stderr, "bench: the load generator did not stop cleanly\n");
  m_entries = 0;
}

}  // namespace bench
