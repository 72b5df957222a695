#include "tools/tick_waiter.h"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

// Only there so that the signal interrupts the wait instead of ending the
// process; the wait itself tells it came.
extern "C" void Interrupted(int /*signal*/) {}

timespec Timeout(double seconds) {
  timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(std::fmod(seconds, 1.0) * 1e9);
  return t;
}

}  // namespace

TickWaiter::TickWaiter(int outFd) : m_outFd(outFd) {
  struct sigaction action = {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &m_oldInt);
  sigaction(SIGTERM, &action, &m_oldTerm);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &m_oldPipe);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, &m_oldMask);
}

TickWaiter::~TickWaiter() {
  sigprocmask(SIG_SETMASK, &m_oldMask, nullptr);
  sigaction(SIGINT, &m_oldInt, nullptr);
  sigaction(SIGTERM, &m_oldTerm, nullptr);
  sigaction(SIGPIPE, &m_oldPipe, nullptr);
}

bool TickWaiter::Wait(double seconds, int readyFd) {
  // The signals are let in only here, so one that came during a tick ends
  // the run at once, and none is lost between a check and the sleep.
  sigset_t open = m_oldMask;
  sigdelset(&open, SIGINT);
  sigdelset(&open, SIGTERM);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const timespec step = Timeout(seconds);
  deadline.tv_sec += step.tv_sec;
  deadline.tv_nsec += step.tv_nsec;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double left =
        static_cast<double>(deadline.tv_sec - now.tv_sec) + static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
    timespec timeout = Timeout(left > 0 ? left : 0);
    // A negative descriptor is left out of the poll.
    pollfd watched[2] = {{m_outFd, 0, 0}, {readyFd, POLLIN, 0}};
    const int ready = ppoll(watched, 2, &timeout, &open);
    if (ready < 0) {
      if (errno == EINTR) return false;  // SIGINT or SIGTERM
      return left > 0;
    }
    if (watched[0].revents != 0) return false;  // POLLERR, POLLHUP or POLLNVAL: nobody reads the output
    if (ready > 0) return true;
    if (left <= 0) return true;
  }
}

bool TickWaiter::OutputClosed() const {
  if (m_outFd < 0) return false;
  pollfd out = {m_outFd, 0, 0};
  return poll(&out, 1, 0) > 0;
}
