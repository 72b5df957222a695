// Runs a program for a test, without a shell: whole, or step by step while
// its output is read as it comes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tool_test {

struct ProgramResult {
  int exitCode = -1;  // -1 when it didn't exit normally
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args);
// Runs a python3 script with the path of a temporary file that holds text as
// its one argument, for a real parser to read what the command wrote.
ProgramResult RunPythonOn(const std::string& text, const std::string& script);
// A script for it that prints the rows Python's csv reader reads, as JSON.
inline constexpr const char* kCsvRowsAsJson =
    "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))";

class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::vector<std::string>& args);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Reads until the output holds `marker` after `from`, the program ends, or
  // the time runs out; the position after the marker, or npos.
  size_t ReadUntil(const std::string& marker, size_t from, int timeoutMs);
  const std::string& Out() const { return m_out; }
  void CloseOutput();
  void Signal(int signal);
  // Exit code, or -1 when it was killed or didn't end in time (it is killed then).
  // Reads output meanwhile, so that a full pipe doesn't hold the program.
  int Wait(int timeoutMs);
  // Stops the program (SIGSTOP) while it is blocked in the system call
  // `syscall`, such as its wait between ticks, so that what the test changes
  // meanwhile is all there when it goes on; Continue() lets it go on. False
  // when it didn't come to that call (it is left running then).
  bool StopIn(long syscall, int timeoutMs);
  void Continue();
  // Reads what output has come, without waiting.
  void ReadAvailable() { Drain(0); }

 private:
  // Reads what output comes within the time, if any.
  void Drain(int timeoutMs);

  pid_t m_pid = -1;
  int m_outFd = -1;
  std::string m_out;
};

}  // namespace tool_test
