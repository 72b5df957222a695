#include "bench/ss_peer.h"

#include <unistd.h>

#include <cerrno>

#include "bench/child_process.h"

namespace bench {

PeerRun RunSsPeer() {
  PeerRun run;
  Pipe out;
  ChildProcess ss;
  if (!out.Open() || !ss.Start({"ss", "-tuanp4"}, -1, out.write)) return run;
  out.CloseWrite();
  // Reading the output here keeps ss writing to a pipe, not a terminal; its
  // own CPU time is what counts.
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out.read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) run.lines += buffer[i] == '\n';
  }
  run.ok = ss.Wait(60000, &run.cpuNs);
  return run;
}

}  // namespace bench
