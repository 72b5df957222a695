// Runs portlens-loadgen for one benchmark phase: loopback sockets only, held
// until Stop (its standard input closes) or until its own time limit.
#pragma once

#include <string>

#include "bench/child_process.h"

namespace bench {

struct LoadPlan {
  int connections = 0;  // TCP pairs, two entries each
  int listeners = 0;
  int udp = 0;
  int processes = 1;
  int churnConnections = 0;  // per second
  int churnProcesses = 0;    // per second
  int durationSeconds = 1800;
  int timewait = 0;          // TIME_WAIT entries kept up
  int shortConnections = 0;  // per second, each closed within a second
  int idleProcesses = 0;     // prefork workers sharing one listener

  // About `entries` IPv4 entries across 50 to 200 processes; with churn,
  // about 1% of the connections are replaced per second and 10 short-lived
  // processes start per second.
  static LoadPlan ForEntries(int entries, bool churn);
  // About `timewait` TIME_WAIT entries beside 300 connections held by 120
  // processes.
  static LoadPlan TimeWait(int timewait);
  // About `entries` entries and 1,000 idle processes sharing a listener.
  static LoadPlan Prefork(int entries);
  // About `entries` steady entries and `perSecond` connections a second, each
  // closed within a second, the client first.
  static LoadPlan ConnectionChurn(int entries, int perSecond);
  long Entries() const;
};

class LoadGenerator {
 public:
  explicit LoadGenerator(std::string program) : m_program(std::move(program)) {}
  ~LoadGenerator() { Stop(); }

  // Starts it and waits until every socket is open. False when it fails.
  bool Start(const LoadPlan& load);
  long Entries() const { return m_entries; }
  // Closes its standard input, which ends it and every process it started.
  void Stop();

 private:
  std::string m_program;
  ChildProcess m_child;
  Pipe m_stdin;
  long m_entries = 0;
};

// TIME_WAIT entries on the machine now (/proc/net/sockstat), -1 unknown.
long TimeWaitEntries();
// Waits, up to the 60 s they last and a little more, until at most `most`
// TIME_WAIT entries are left, so one phase's don't fall into the next.
void SettleTimeWait(long most);

}  // namespace bench
