#include <unistd.h>

#include <iostream>

#include "tools/snapshot_command.h"

int main(int argc, char** argv) { return RunSnapshotCommand(argc, argv, std::cout, std::cerr, STDOUT_FILENO); }
