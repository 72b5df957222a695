// Waits between the snapshots of a watch or a count, and tells when the run
// is to end: SIGINT or SIGTERM came, or the standard output was closed.
#pragma once

#include <signal.h>

class TickWaiter {
 public:
  // outFd: the descriptor to watch for a closed reader, or -1. While the
  // waiter lives SIGINT and SIGTERM are held back outside Wait, and SIGPIPE
  // is ignored so a closed output shows as a failed write.
  explicit TickWaiter(int outFd);
  ~TickWaiter();
  TickWaiter(const TickWaiter&) = delete;
  TickWaiter& operator=(const TickWaiter&) = delete;

  // False when the run is to end. The wait ends early, with true, when
  // readyFd (if not -1) becomes readable.
  bool Wait(double seconds, int readyFd = -1);
  // Whether the reader of the output has gone.
  bool OutputClosed() const;

 private:
  int m_outFd;
  sigset_t m_oldMask;
  struct sigaction m_oldInt;
  struct sigaction m_oldTerm;
  struct sigaction m_oldPipe;
};
