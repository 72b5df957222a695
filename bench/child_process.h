// A child program started without a shell (posix_spawn), waited for with its
// CPU time, and never left behind: the destructor ends one still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is searched in PATH when it holds no slash. stdinFd and stdoutFd
  // become the child's 0 and 1 (-1: /dev/null); stderr is inherited.
  // extraEnv holds "NAME=value" entries added to this process's environment.
  bool Start(const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
             const std::vector<std::string>& extraEnv = {});

  // Waits for the child to end, at most timeoutMs (negative: no limit), then
  // sends SIGKILL and reaps it. cpuNs gets its user + system time. False when
  // it had to be killed or did not exit with status 0.
  bool Wait(int timeoutMs, int64_t* cpuNs = nullptr);
  // Asks a running child to stop (SIGTERM), then waits as Wait does.
  void Terminate(int timeoutMs);

  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// Reads one line (without its newline) from fd within timeoutMs. False at end
// of input, on error or on time-out.
bool ReadLine(int fd, int timeoutMs, std::string* line);

// A pipe whose ends are closed with the object; both ends close on exec.
struct Pipe {
  Pipe() = default;
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // Closes whatever it held and makes a new pipe.
  bool Open();
  void CloseRead();
  void CloseWrite();
  int read = -1;
  int write = -1;
};

}  // namespace bench
