// Names the process that holds each socket, from the socket links in
// /proc/<pid>/fd. What each process holds is kept between requests, and a
// process's links are read again only where something says they changed: its
// number of descriptors moved, a socket it held left the tables (the
// descriptor may hold another one by now), or a socket turned up that nobody
// is known to hold (then the descriptors not known to hold a listed socket
// are read). A process is told apart from a later one with the same pid by
// the inode of its /proc directory, or by its start time where the reader
// gives no inodes. A steady machine costs one listing of /proc and one stat
// call per user process instead of a readlink per descriptor; kernel threads
// hold no descriptors and are looked at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/kernel_reader.h"

namespace platform {

class SocketOwnerResolver {
 public:
  // Requests of different kinds (TCP, UDP) keep apart what they asked for
  // last, so one kind's request never takes the other kind's sockets for gone.
  static constexpr size_t kSlots = 2;
  // Every this many requests the owners are read afresh, which also catches a
  // socket handed from one living process to another.
  static constexpr int kFullScanEvery = 64;

  explicit SocketOwnerResolver(const KernelReader& reader);

  // The owner of every inode asked for, in the order asked: the lowest pid
  // among the processes holding it; 0 for inode 0 (TIME_WAIT, connections not
  // yet accepted) and for sockets without a readable holder.
  std::vector<uint32_t> ResolveOwners(const std::vector<uint64_t>& inodes, size_t slot = 0);
  // The same for the inodes that have an owner, as a map.
  std::unordered_map<uint64_t, uint32_t> Resolve(const std::vector<uint64_t>& inodes, size_t slot = 0);

  // The processes as the last request listed them, in pid order; false
  // when /proc couldn't be listed.
  bool Listed() const { return m_listed; }
  const std::vector<ProcessDirEntry>& Processes() const { return m_processes; }

  // Figures of the last request, for tests and benchmarks.
  struct Stats {
    bool fullScan = false;
    size_t linksRead = 0;
    size_t processesListed = 0;
  };
  const Stats& LastStats() const { return m_stats; }

 private:
  struct Holder {
    uint64_t dirInode = 0;     // of /proc/<pid>; 0 when the reader tells none
    uint64_t startTime = 0;    // used when there is no inode
    bool startKnown = false;
    bool kernelThread = false;  // never looked at again while it lives
    size_t fdCount = 0;
    uint64_t readIn = 0;       // the request that last read its descriptors
    std::vector<std::pair<uint32_t, uint64_t>> fds;  // by fd: socket inode, 0 for anything else
  };
  struct Held {
    uint32_t owner = 0;    // lowest pid holding it
    uint32_t holds = 0;    // descriptors holding it, in every process
    uint64_t asked[kSlots] = {};  // the request of each kind that last asked for it
  };

  // Whether a descriptor known to hold `cached` must be read again.
  using Stale = std::function<bool(uint64_t cached)>;

  bool SameProcess(const ProcessDirEntry& process, Holder* holder) const;
  void CheckIdentities();
  // Stamps what this request asks for and finds what left the tables since
  // the last request of its kind: pid -> inodes it held.
  std::unordered_map<uint32_t, std::vector<uint64_t>> Stamp(const std::vector<uint64_t>& inodes, size_t slot);
  void UpdateHolders(const std::unordered_map<uint32_t, std::vector<uint64_t>>& vanished);
  // For sockets nobody is known to hold: reads, lowest pid first, the
  // descriptors of the processes not read in this request that may hold
  // one, until every missing socket has its holder.
  void SearchMissing(const std::vector<uint64_t>& inodes, const std::vector<size_t>& missing, size_t slot);
  // Lists a process's descriptors and reads the links of those not seen
  // before (all of them when fresh) and of those `stale` picks. False when
  // they can't be listed; the process is then forgotten.
  bool ScanHolder(uint32_t pid, uint64_t dirInode, bool fresh, const Stale& stale);
  // For a process whose descriptors are the same ones as before: reads
  // again only the links `stale` picks, without listing; lists them all when
  // one of those is gone after all.
  bool RereadHolder(uint32_t pid, uint64_t dirInode, const Stale& stale);
  void ForgetHolder(uint32_t pid);
  void AddHold(uint64_t inode, uint32_t pid);
  void DropHold(uint64_t inode, uint32_t pid);
  void FullScan();
  // Owners from what is known; the positions without one go to *missing.
  void Lookup(const std::vector<uint64_t>& inodes, size_t slot, std::vector<uint32_t>* owners,
              std::vector<size_t>* missing);

  const KernelReader& m_reader;
  std::vector<ProcessDirEntry> m_processes;
  bool m_listed = false;
  std::unordered_map<uint32_t, Holder> m_holders;
  std::unordered_map<uint64_t, Held> m_held;
  // Asked for but held by nobody readable, with the request that last asked.
  std::unordered_map<uint64_t, uint64_t> m_unowned[kSlots];
  uint64_t m_request = 0;
  uint64_t m_lastRequest[kSlots] = {};
  int m_requestsSinceFullScan = 0;
  bool m_scanned = false;
  Stats m_stats;
};

// The inode of a "socket:[N]" link target, or 0 for any other target.
uint64_t SocketInodeFromLink(std::string_view target);

}  // namespace platform
