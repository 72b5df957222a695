// portlens-snapshot --trace: every TCP connect, accept and close, from the
// kernel's own events, until SIGINT, SIGTERM or a closed output.
#pragma once

#include <ostream>
#include <string>

#include "tools/snapshot_options.h"

// Empty when the options go with --trace, else the usage error's text.
std::string TraceOptionsError(const SnapshotOptions& options);

// The run's exit status: 0 when it ended as asked, 1 when the trace couldn't
// start (one line on err says why) or the kernel couldn't be read.
int RunTrace(const SnapshotOptions& options, std::ostream& out, std::ostream& err, int outFd);
