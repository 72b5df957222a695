// portlens-snapshot: one snapshot of the machine's endpoints, or several
// (--count), or their changes (--watch), in the format asked for.
#pragma once

#include <ostream>

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the kernel couldn't be read, or a privilege is missing
constexpr int kExitUsage = 2;

// The program's entry: arguments in, exit status out. outFd is the
// descriptor behind out, watched so that a closed output ends a watch or a
// count cleanly; -1 when there is none.
int RunSnapshotCommand(int argc, char** argv, std::ostream& out, std::ostream& err, int outFd = -1);
