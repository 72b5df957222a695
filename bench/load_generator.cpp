/*
 * One child process is controlled through two pipes: its output carries a line with the entry
 * count once the load stands, and closing its input asks it to stop. Start ends an earlier load
 * first, and a load that does not get ready is ended through Stop as well, so one object runs one
 * load at a time.
 */
#include "bench/load_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

constexpr int kReadyTimeoutMs = 180000;
constexpr int kStopTimeoutMs = 30000;

}  // namespace

LoadSpec LoadSpec::ForEntries(int entries, bool churn) {
  LoadSpec load;
  // For example, 10000 entries with churn give 83 processes, 500 UDP sockets, 100 listeners,
  // (10000 - 500 - 100) / 2 = 4700 connections and 47 replacements per second.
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

// Each process opens at least one listener, so when listeners are fewer than processes the process
// count applies.
long LoadSpec::Entries() const { return 2L * connections + std::max(listeners, processes) + udp; }

bool LoadGenerator::Start(const LoadSpec& load) {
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
                                   "--duration",
                                   std::to_string(load.durationSeconds),
                                   "--stdin-stop"};
  if (!m_stdin.Open() || !out.Open() || !m_child.Start(argv, m_stdin.read, out.write)) return false;
  m_stdin.CloseRead();
  // The child has its own copy by now. With this one left open, ReadLine would not notice the
  // child's death and would wait for the full time-out.
  out.CloseWrite();
  std::string line;
  if (!ReadLine(out.read, kReadyTimeoutMs, &line) || line.compare(0, 6, "ready ") != 0) {
    std::fprintf(stderr, "bench: the load generator did not get ready\n");
    Stop();
    return false;
  }
  m_entries = std::strtol(line.c_str() + 6, nullptr, 10);
  return true;
}

void LoadGenerator::Stop() {
  if (!m_child.Running()) return;
  m_stdin.CloseWrite();
  if (!m_child.Wait(kStopTimeoutMs)) std::fprintf(stderr, "bench: the load generator did not stop cleanly\n");
  m_entries = 0;
}

}  // namespace bench
