/*
 * Runs the churn program as a child whose standard output goes into a pipe, and turns its one
 * summary line into numbers. Start forks and keeps the process id and the pipe's read end; Stop
 * signals the child, drains the pipe, reaps the child and then parses.
 */
#include "tests/soak/churn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace soak {

// Stops a child still running, and drops its summary.
ChurnProcess::~ChurnProcess() {
  if (Running()) Stop();
}

bool ChurnProcess::Start(const std::string& program, int rate, int lifetimeMs, int maxSeconds) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args = {program,
                                   "--rate",
                                   std::to_string(rate),
                                   "--lifetime-ms",
                                   std::to_string(lifetimeMs),
                                   "--duration",
                                   std::to_string(maxSeconds)};
  // These pointers reach into the strings of args, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call; this catches one that
    // died before it.
    if (getppid() != parent) _exit(1);
    // The duplicate doesn't inherit O_CLOEXEC, so it survives the exec while both original ends
    // close.
    dup2(ends[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While this process held a write end, the read loop in Stop would never see end of file.
  close(ends[1]);
  m_pid = pid;
  m_output = ends[0];
  return true;
}

ChurnSummary ChurnProcess::Stop() {
  ChurnSummary summary;
  if (!Running()) return summary;
  kill(m_pid, SIGTERM);
  char buffer[512];
  for (;;) {
    ssize_t n = read(m_output, buffer, sizeof buffer);
    if (n > 0) {
      summary.line.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(m_output);
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  summary.exitStatus = status;
  m_pid = -1;
  m_output = -1;
  // Counts as parsed only if all six numbers were read; a failed exec gives no line and exit code
  // 127.
  summary.parsed = std::sscanf(summary.line.c_str(),
                               "churn: spawned %ld in %lf s (%lf per s), %ld ran hostile copies, %ld failed, %ld left",
                               &summary.spawned, &summary.seconds, &summary.perSecond, &summary.hostileCopies,
                               &summary.failed, &summary.left) == 6;
  while (!summary.line.empty() && summary.line.back() == '\n') summary.line.pop_back();
  return summary;
}

}  // namespace soak
