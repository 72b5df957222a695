// A prefork server for the load generator: one listener and many idle
// worker processes that share it and hold nothing else.
#pragma once

#include <signal.h>

namespace loadgen {

// Starts `workers` children that each hold the listener and wait. Writes a
// byte to readyFd once all are started; runs until `stop` is set, then ends
// and reaps every worker.
[[noreturn]] void RunPrefork(int workers, int readyFd, const volatile sig_atomic_t& stop);

}  // namespace loadgen
