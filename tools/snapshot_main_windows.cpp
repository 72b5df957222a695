// portlens-snapshot on Windows: the default tab-separated snapshot, built
// from the same two tables as the window. The other options need Linux.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "tools/snapshot_report.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::cerr << "portlens-snapshot: " << argv[1] << ": not available on Windows (only the default snapshot is)\n";
    return 2;
  }
  // Lines end in \n as on every platform, so the output compares byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  const bool read = WriteSnapshotReport(std::cout);
  std::cout.flush();
  return read && std::cout ? 0 : 1;
}
