// A program started on one end of a socket pair as its standard input and
// output, the way the window starts the owner helper, but driven by hand:
// raw bytes in, raw bytes out, and how it ended. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>

namespace helpertest {

class HelperProcess {
 public:
  // extraFd, when not -1, is handed to the program as an inherited
  // descriptor of the same number.
  explicit HelperProcess(const std::string& program, int extraFd = -1);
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
