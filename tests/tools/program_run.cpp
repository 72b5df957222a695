/*
 * Starts programs with posix_spawn, their output in pipes and their input from /dev/null.
 * RunProgram reads both pipes to the end and then collects the exit status. RunningProgram reads
 * standard output bit by bit in Drain, which ReadUntil, Wait and StopIn call while they poll
 * against a deadline. Its collected output only grows, so a position from ReadUntil stays good as
 * the start of the next search. Once Wait has collected the process, m_pid is -1, so no later
 * signal can reach a stranger with the same pid.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace tool_test {
namespace {

int64_t NowMs() {
  timespec now;
  // The monotonic clock keeps deadlines unmoved when the wall clock is set.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across exec while the close-on-exec originals go.
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // raw points into the strings of argv, which must not change until the spawn is done.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
  ProgramResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  const pid_t pid = Spawn(path, args, out[1], err[1]);
  // While the parent held a writing end, the reads below would never come to an end.
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = pid > 0 ? 2 : 0;
  // The 30 seconds limit one silence on both pipes, not the whole run. Both pipes are read
  // together, since a program stuck on a full error pipe would never finish its output.
  while (open > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // poll ignores a negative descriptor, so the ended pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) result.exitCode = ExitCode(status);
  return result;
}

ProgramResult RunPythonOn(const std::string& text, const std::string& script) {
  char path[] = "/tmp/portlens-text-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return ProgramResult{};
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  // With -c as the first argument, the script finds the path in sys.argv[1].
  ProgramResult result = written ? RunProgram("/usr/bin/python3", {"-c", script, path}) : ProgramResult{};
  unlink(path);
  return result;
}

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  m_pid = Spawn(path, args, out[1], -1);
  close(out[1]);
  m_outFd = out[0];
}

RunningProgram::~RunningProgram() {
  CloseOutput();
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

size_t RunningProgram::ReadUntil(const std::string& marker, size_t from, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // Output already collected is searched before any reading, so a marker that came earlier is
    // found even with no time left. A one-character marker at 120 gives 121.
    const size_t at = m_out.find(marker, from);
    if (at != std::string::npos) return at + marker.size();
    const int64_t left = deadline - NowMs();
    if (m_outFd < 0 || left <= 0) return std::string::npos;
    Drain(static_cast<int>(left));
  }
}

void RunningProgram::CloseOutput() {
  if (m_outFd >= 0) close(m_outFd);
  m_outFd = -1;
}

void RunningProgram::Signal(int signal) {
  if (m_pid > 0) kill(m_pid, signal);
}

int RunningProgram::Wait(int timeoutMs) {
  if (m_pid <= 0) return -1;
  const int64_t deadline = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_pid = -1;
      return ExitCode(status);
    }
    // Out of time: the program is killed and collected here, so the destructor has nothing left to
    // do.
    if (NowMs() > deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
      return -1;
    }
    // Output keeps being read: a program whose pipe is full never ends (on
    // a machine with many endpoints one snapshot fills it).
    Drain(10);
  }
}

bool RunningProgram::StopIn(long syscall, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  const std::string proc = "/proc/" + std::to_string(m_pid);
  auto currentCall = [&] {
    long current = -1;  // a running task reads "running"
    std::ifstream(proc + "/syscall") >> current;
    return current;
  };
  while (m_pid > 0 && NowMs() < deadline) {
    // Stopped only once it is seen blocked in the call: stopping it at
    // random would leave it too little time to get there on a busy machine.
    if (currentCall() != syscall) {
      Drain(1);  // it may be writing, and must not wait on a full pipe
      continue;
    }
    kill(m_pid, SIGSTOP);
    // Stopped once its state reads T; then the call it is in stays put.
    std::string state;
    for (int i = 0; i < 1000 && state != "T"; ++i) {
      std::ifstream stat(proc + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name stands in parentheses and may itself hold some, so the state is looked
      // for after the last one: "12 (a) b) T 1" gives T.
      const size_t close = line.rfind(')');
      state = close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2, 1);
      if (state != "T") usleep(1000);
    }
    // The program may have left the call between the check and the stop. Then it is let go on and
    // the search starts again.
    if (state == "T" && currentCall() == syscall) return true;
    kill(m_pid, SIGCONT);
  }
  return false;
}

void RunningProgram::Continue() {
  if (m_pid > 0) kill(m_pid, SIGCONT);
}

void RunningProgram::Drain(int timeoutMs) {
  if (m_outFd < 0) {
    // With the output closed there is nothing to poll; sleeping keeps the callers' loops from
    // spinning.
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  pollfd fd = {m_outFd, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return;
  char buffer[65536];
  const ssize_t n = read(m_outFd, buffer, sizeof buffer);
  if (n <= 0) {
    // The end of the output closes the pipe, which makes ReadUntil give up at once instead of
    // waiting out its time.
    CloseOutput();
    return;
  }
  m_out.append(buffer, static_cast<size_t>(n));
}

}  // namespace tool_test
