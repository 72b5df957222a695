// Names the process that holds each socket, from the socket links in
// /proc/<pid>/fd. What each process holds is kept between requests and checked
// by its start time and its number of descriptors, so a steady machine costs
// two small reads per process instead of a readlink per descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

class KernelReader;

class SocketOwnerResolver {
 public:
  // Requests of different kinds (TCP, UDP) keep their inodes apart, so one
  // kind's request never forgets the other kind's sockets.
  static constexpr size_t kSlots = 2;
  // Every this many requests the owners are read afresh, which also catches a
  // socket handed from one living process to another.
  static constexpr int kFullScanEvery = 64;

  explicit SocketOwnerResolver(const KernelReader& reader);

  // The owner of every inode asked for: the lowest pid among the processes
  // holding it. Inodes without a readable holder, and inode 0 (TIME_WAIT,
  // connections not yet accepted), are absent from the result, as owner 0.
  std::unordered_map<uint64_t, uint32_t> Resolve(const std::vector<uint64_t>& inodes, size_t slot = 0);

  // Figures of the last request, for tests and benchmarks.
  struct Stats {
    bool fullScan = false;
    size_t linksRead = 0;
    size_t processesListed = 0;
  };
  const Stats& LastStats() const { return m_stats; }

 private:
  struct Holder {
    uint64_t startTime = 0;
    size_t fdCount = 0;
    std::unordered_map<uint32_t, uint64_t> fds;  // fd -> socket inode, 0 for anything else
  };
  using OwnerMap = std::unordered_map<uint64_t, uint32_t>;  // inode -> pid, 0 when none

  std::vector<uint32_t> ProcessIds() const;
  bool StartTime(uint32_t pid, uint64_t* startTime) const;
  void ForgetHolder(uint32_t pid);
  // Reads new processes, and again those whose number of descriptors changed;
  // forgets processes that ended, and moves owners as descriptors came and went.
  void UpdateHolders();
  // Lists a process's descriptors and reads the links of those not seen
  // before (all of them when fresh). False when they can't be listed.
  bool ScanHolder(uint32_t pid, bool fresh);
  void FullScan(const std::unordered_set<uint64_t>& wanted, size_t slot);
  std::unordered_map<uint64_t, uint32_t> Result(size_t slot) const;

  const KernelReader& m_reader;
  std::unordered_map<uint32_t, Holder> m_holders;
  OwnerMap m_owners[kSlots];
  int m_requestsSinceFullScan = 0;
  bool m_scanned = false;
  Stats m_stats;
};

// The inode of a "socket:[N]" link target, or 0 for any other target.
uint64_t SocketInodeFromLink(const std::string& target);

}  // namespace platform
