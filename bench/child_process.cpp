/*
 * A child is represented by its pid alone: Start sets it, Wait clears it once the process is
 * reaped, and Terminate and the destructor go through Wait, so a child is collected by one path.
 * Time limits are fixed deadlines on the monotonic clock, so interruptions by signals do not
 * extend them. A caller that hands a Pipe's write end to Start must close its own copy afterwards,
 * or its reads from that pipe see no end of input.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/measure.h"

extern char** environ;

namespace bench {

ChildProcess::~ChildProcess() {
  // The child gets five seconds to react to SIGTERM; after that Wait kills and reaps it.
  if (Running()) Terminate(5000);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
                         const std::vector<std::string>& extraEnv) {
  if (Running() || argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The added entries replace inherited ones of the same name.
  std::vector<char*> env;
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& added : extraEnv) {
      size_t name = added.find('=');
      // The comparison includes the equals sign: an added PATH=/x compares five characters, so it
      // replaces PATH but leaves a variable such as PATHEXT alone.
      replaced = replaced || (name != std::string::npos && std::strncmp(*e, added.c_str(), name + 1) == 0);
    }
    if (!replaced) env.push_back(*e);
  }
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    // dup2 clears close-on-exec on the copy, so of a Pipe opened with O_CLOEXEC the child keeps
    // just the descriptor it was given here.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "bench: cannot start %s: %s\n", args[0], std::strerror(error));
    return false;
  }
  m_pid = pid;
  return true;
}

bool ChildProcess::Wait(int timeoutMs, int64_t* cpuNs) {
  if (!Running()) return false;
  const int64_t deadline = MonotonicNs() + static_cast<int64_t>(timeoutMs) * 1000000;
  int status = 0;
  rusage usage{};
  bool killed = false;
  for (;;) {
    // A negative timeout blocks here until the child ends. Otherwise 0 means still running, and
    // the loop polls every 2 ms; it goes on after SIGKILL too, because the pid must still be
    // reaped.
    pid_t done = wait4(m_pid, &status, timeoutMs < 0 ? 0 : WNOHANG, &usage);
    if (done == m_pid) break;
    if (done < 0 && errno != EINTR) {
      m_pid = -1;
      return false;
    }
    if (done == 0) {
      if (!killed && MonotonicNs() > deadline) {
        kill(m_pid, SIGKILL);
        killed = true;
      }
      usleep(2000);
    }
  }
  m_pid = -1;
  if (cpuNs != nullptr) {
    *cpuNs = (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
             (static_cast<int64_t>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
  }
  return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::Terminate(int timeoutMs) {
  if (!Running()) return;
  kill(m_pid, SIGTERM);
  Wait(timeoutMs);
}

bool ReadLine(int fd, int timeoutMs, std::string* line) {
  line->clear();
  const int64_t deadline = MonotonicNs() + static_cast<int64_t>(timeoutMs) * 1000000;
  for (;;) {
    // One deadline covers the whole line, however many bytes it takes. Less than a full
    // millisecond left counts as a time-out.
    int64_t left = (deadline - MonotonicNs()) / 1000000;
    if (left <= 0) return false;
    pollfd in{fd, POLLIN, 0};
    int ready = poll(&in, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char ch;
    // Reading byte by byte leaves whatever follows the newline in fd for the next reader.
    ssize_t n = read(fd, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (ch == '\n') return true;
    line->push_back(ch);
  }
}

bool Pipe::Open() {
  CloseRead();
  CloseWrite();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read = fds[0];
  write = fds[1];
  return true;
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::CloseRead() {
  if (read >= 0) close(read);
  read = -1;
}

void Pipe::CloseWrite() {
  if (write >= 0) close(write);
  write = -1;
}

}  // namespace bench
