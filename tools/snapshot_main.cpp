#include <iostream>

#include "tools/snapshot_report.h"

int main(int argc, char** argv) { return RunSnapshotCommand(argc, argv, std::cout, std::cerr); }
