// A machine in memory for the owner cache's tests: processes told apart by
// their start time, and the check that a cached answer is what a fresh,
// uncached read of the same machine gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "memory_kernel_reader.h"
#include "platform/linux/socket_owners.h"

namespace endpoint_test {

// A stat line whose start time tells one process from a later one that
// reuses its pid.
inline std::string Stat(uint32_t pid, uint64_t startTime) {
  return std::to_string(pid) + " (p) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(startTime) + " 0 0\n";
}

// A reader that, like the live /proc, tells each process's directory inode.
class InodeReader : public MemoryKernelReader {
 public:
  std::map<uint32_t, uint64_t> inodes;
  bool ListProcesses(std::vector<platform::ProcessDirEntry>* processes) const override {
    if (!KernelReader::ListProcesses(processes)) return false;
    for (auto& process : *processes) process.inode = inodes.count(process.pid) ? inodes.at(process.pid) : 0;
    return true;
  }
};

template <typename Reader = MemoryKernelReader>
class OwnerCacheFixture : public ::testing::Test {
 protected:
  // A process with an empty descriptor table.
  void Process(uint32_t pid, uint64_t startTime) {
    reader.AddFile(std::to_string(pid) + "/stat", Stat(pid, startTime));
    reader.AddDir(std::to_string(pid) + "/fd");
  }
  // The cached answer must always be what a fresh read says.
  void ExpectFresh(platform::SocketOwnerResolver& cached, const std::vector<uint64_t>& inodes) {
    EXPECT_EQ(cached.Resolve(inodes), platform::SocketOwnerResolver(reader).Resolve(inodes));
  }
  Reader reader;
};

}  // namespace endpoint_test
