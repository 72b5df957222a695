// A program started on one end of a socket pair as its standard input and
// output, the way the window starts the owner helper, but driven by hand:
// raw bytes in, raw bytes out, and how it ended. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>

namespace helpertest {

struct Launch {
  // Handed to the program as an inherited descriptor of the same number.
  int extraFd = -1;
  // Run as nobody (needs root), with CAP_DAC_READ_SEARCH and CAP_SYS_PTRACE
  // kept as ambient capabilities or without any.
  bool asNobody = false;
  bool withReadCapabilities = false;
};

class HelperProcess {
 public:
  explicit HelperProcess(const std::string& program, const Launch& launch = Launch());
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // False when not everything could be written (the program stopped reading).
  bool Send(const std::string& bytes);
  // No more input: the program sees the end of its input.
  void CloseInput();
  // What arrives until the program closes its output or waitMs passes.
  std::string ReadUntilClosed(int waitMs);
  // Exactly size bytes, or fewer when the output closed or waitMs passed.
  std::string Read(size_t size, int waitMs);
  // The wait status once it ended within waitMs; -1 if it is still running
  // (it is then killed).
  int WaitForExit(int waitMs);

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
  bool m_reaped = false;
};

// The value of one "Field:\tvalue" line of /proc/<pid>/status; empty when absent.
std::string StatusField(pid_t pid, const std::string& field);

}  // namespace helpertest
