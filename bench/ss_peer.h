// The peer figure: one run of `ss -tuanp4`, started without a shell, with its
// CPU time from the kernel's accounting of the child.
#pragma once

#include <cstdint>

namespace bench {

struct PeerRun {
  bool ok = false;
  int64_t cpuNs = 0;
  long lines = 0;  // output lines, heading included
};

PeerRun RunSsPeer();

}  // namespace bench
