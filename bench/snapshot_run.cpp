/*
 * Runs a program with its output on a pipe, drains that pipe while counting newlines, and only
 * then waits for the child and turns its CPU time into milliseconds. The cost of a watch tick is
 * the difference between two such runs.
 */
#include "bench/snapshot_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "bench/child_process.h"
#include "bench/measure.h"

namespace bench {

double RunSnapshot(const std::vector<std::string>& argv, long* lines) {
  Pipe out;
  ChildProcess snapshot;
  if (!out.Open() || !snapshot.Start(argv, -1, out.write)) return -1;
  // The parent's write end must go first, or read never reaches end of file.
  out.CloseWrite();
  *lines = 0;
  char buffer[65536];
  for (ssize_t n; (n = read(out.read, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (ssize_t i = 0; i < n; ++i) *lines += buffer[i] == '\n';
  }
  int64_t cpuNs = 0;
  if (!snapshot.Wait(120000, &cpuNs)) return -1;
  return Ms(cpuNs);
}

double WatchTickMs(const std::string& program) {
  constexpr int kWatchTicks = 9;
  long ignored = 0;
  const double one = RunSnapshot({program, "--watch", "0.5", "--count", "1", "--format", "ndjson"}, &ignored);
  const double many =
      RunSnapshot({program, "--watch", "0.5", "--count", std::to_string(kWatchTicks), "--format", "ndjson"}, &ignored);
  if (one < 0 || many < 0) return -1;
  return (many - one) / (kWatchTicks - 1);
}

}  // namespace bench
