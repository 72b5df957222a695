#include "bench/prefork_load.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/loopback.h"

namespace loadgen {
namespace {

[[noreturn]] void Worker(const volatile sig_atomic_t& stop) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Only the listener stays: the load generator's pipes go to /dev/null.
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    close(null);
  }
  // The signal stays blocked between the check and the wait, so a stop
  // that comes in between isn't missed.
  sigset_t stopSignals, others;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, &others);
  sigdelset(&others, SIGTERM);
  sigdelset(&others, SIGINT);
  while (!stop) sigsuspend(&others);
  std::_Exit(0);
}

}  // namespace

void RunPrefork(int workers, int readyFd, const volatile sig_atomic_t& stop) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sockaddr_in bound;
  // The workers inherit it across fork, as a prefork server's do.
  Listen(99u << 16 | 1, &bound);
  std::vector<pid_t> pids;
  for (int i = 0; i < workers && !stop; ++i) {
    pid_t pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      close(readyFd);
      Worker(stop);
    }
    pids.push_back(pid);
  }
  char ok = 'r';
  if (write(readyFd, &ok, 1) != 1) Die("ready");
  close(readyFd);
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t pid : pids) kill(pid, SIGTERM);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  std::_Exit(0);
}

}  // namespace loadgen
