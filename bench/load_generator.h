// Runs portlens-loadgen for one benchmark phase: loopback sockets only, held
// until Stop (its standard input closes) or until its own time limit.
#pragma once

#include <string>

#include "bench/child_process.h"

namespace bench {

struct LoadSpec {
  int connections = 0;  // TCP pairs, two entries each
  int listeners = 0;
  int udp = 0;
  int processes = 1;
  int churnConnections = 0;  // per second
  int churnProcesses = 0;    // per second
  int durationSeconds = 1800;

  // About `entries` IPv4 entries across 50 to 200 processes; with churn,
  // about 1% of the connections are replaced per second and 10 short-lived
  // processes start per second.
  static LoadSpec ForEntries(int entries, bool churn);
  long Entries() const;
};

class LoadGenerator {
 public:
  explicit LoadGenerator(std::string program) : m_program(std::move(program)) {}
  ~LoadGenerator() { Stop(); }

  // Starts it and waits until every socket is open. False when it fails.
  bool Start(const LoadSpec& load);
  long Entries() const { return m_entries; }
  // Closes its standard input, which ends it and every process it started.
  void Stop();

 private:
  std::string m_program;
  ChildProcess m_child;
  Pipe m_stdin;
  long m_entries = 0;
};

}  // namespace bench
