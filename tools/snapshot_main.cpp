#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "tools/snapshot_command.h"

int main(int argc, char** argv) {
  // A table request, or a watch tick, builds about what the last one freed:
  // the memory is kept for it rather than handed back, so that its pages
  // don't fault in again each time.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return RunSnapshotCommand(argc, argv, std::cout, std::cerr, STDOUT_FILENO);
}
