// Load generator processes whose connections end in TIME_WAIT: one that keeps
// a count of them up, and ones that open short connections at a rate.
#pragma once

#include <signal.h>

namespace loadgen {

// Keeps about `count` client ends in TIME_WAIT (each lasts 60 s) by opening
// and closing loopback connections, the client closing first. Writes a byte
// to readyFd once the count is reached; runs until `stop` is set.
[[noreturn]] void KeepTimeWait(int index, int count, int readyFd, const volatile sig_atomic_t& stop);

// Opens `perSecond` loopback connections a second, each closed, client first,
// after 20 to 950 ms. Writes a byte to readyFd at once.
[[noreturn]] void RunShortConnections(int index, double perSecond, int readyFd, const volatile sig_atomic_t& stop);

}  // namespace loadgen
