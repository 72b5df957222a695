// The churn program run beside the soak as a child process. Start it before
// any thread exists (before Qt), stop it when the ticks are done.
#pragma once

#include <sys/types.h>

#include <string>

namespace soak {

struct ChurnSummary {
  bool parsed = false;
  int exitStatus = -1;  // as waitpid reports it
  long spawned = 0;
  double seconds = 0;
  double perSecond = 0;
  long hostileCopies = 0;
  long failed = 0;
  long left = -1;  // its descendants still alive when it ended
  std::string line;
};

class ChurnProcess {
 public:
  ChurnProcess() = default;
  ~ChurnProcess();
  ChurnProcess(const ChurnProcess&) = delete;
  ChurnProcess& operator=(const ChurnProcess&) = delete;

  // Runs program with these settings; it ends by itself after maxSeconds and
  // when this process dies.
  bool Start(const std::string& program, int rate, int lifetimeMs, int maxSeconds);
  // Signals it to stop and waits for its summary.
  ChurnSummary Stop();
  bool Running() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
  int m_output = -1;
};

}  // namespace soak
