// Names the process that holds each socket, from the socket links in
// /proc/<pid>/fd. What each process held is kept between requests and used
// only when this request confirms it:
// - A process is the same one while its pid and /proc directory inode (or,
//   where the reader tells no inodes, its start time) are.
// - A process whose descriptor count moved has its new descriptors read, and
//   those whose socket left this kind of table since its last request.
// - A descriptor is trusted as it is while it holds a socket of this very
//   table that no other process is known to hold: the kernel lists a socket
//   with its inode only while a file still refers to it.
// - A socket nobody is known to hold is searched for, lowest pid first, by
//   reading every descriptor that isn't trusted that way.
// - An owner is read again (its one descriptor link) when its socket has
//   several holders, or when the processes can't all be seen (pid 1 isn't
//   listed, or a process's descriptors can't be read): another holder may
//   then be hiding, and the cached one may have let go.
// A first request reads every process; where the reader offers all of them
// in one pass, that pass serves it.
// A steady machine costs one listing of /proc and one stat call per process;
// kernel threads hold no descriptors and are looked at once. What is left
// unseen: a process that takes in an existing socket from another one (by
// SCM_RIGHTS) in place of a descriptor, without its count moving.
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
  // Requests of different kinds (the TCP and UDP tables, and the TCP and UDP
  // sockets a caller asks about beyond them, kBeyondTables on) keep apart
  // what they asked for last, so one kind's request never takes the other
  // kind's sockets for gone.
  static constexpr size_t kSlots = 4;
  static constexpr size_t kBeyondTables = 2;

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
  // For each of those, whether it was known as a kernel thread.
  std::vector<bool> KernelThreads() const;

  // Figures of the last request, for tests and benchmarks.
  struct Stats {
    size_t linksRead = 0;
    size_t processesListed = 0;
    size_t ownersChecked = 0;  // owners whose one link was read again
  };
  const Stats& LastStats() const { return m_stats; }

 private:
  struct Holder {
    uint64_t dirInode = 0;   // of /proc/<pid>; 0 when the reader tells none
    uint64_t startTime = 0;  // used when there is no inode
    bool startKnown = false;
    bool kernelThread = false;  // never looked at again while it lives
    bool statRead = false;      // ppid and kernelThread are known
    uint32_t ppid = 0;
    size_t fdCount = 0;
    uint32_t readIn = 0;                             // the request that last read its descriptors
    uint32_t allReadIn = 0;                          // the request that last read every one of them
    std::vector<std::pair<uint32_t, uint64_t>> fds;  // by fd: socket inode, 0 for anything else
  };
  struct Held {
    uint32_t owner = 0;           // lowest pid holding it
    uint32_t ownerFd = 0;         // one of the owner's descriptors that holds it
    uint32_t holds = 0;           // descriptors holding it, in every process
    uint32_t asked[kSlots] = {};  // the request of each kind that last asked for it
  };

  // Whether a descriptor known to hold `cached` must be read again.
  using Stale = std::function<bool(uint64_t cached)>;

  bool SameProcess(const ProcessDirEntry& process, Holder* holder) const;
  // The figures of <pid>/stat a holder keeps.
  void ReadStatOf(uint32_t pid, Holder* holder) const;
  void CheckIdentities();
  // Stamps what this request asks for and finds what left the tables since
  // the last request of its kind: pid -> inodes it held.
  std::unordered_map<uint32_t, std::vector<uint64_t>> Stamp(const std::vector<uint64_t>& inodes, size_t slot);
  void UpdateHolders(const std::unordered_map<uint32_t, std::vector<uint64_t>>& vanished);
  // A process whose descriptors couldn't be read this request.
  void NoteUnread(uint32_t pid);
  // Whether the answer for a known socket must be checked by reading its
  // owner's descriptor again.
  bool NeedsCheck(const Held& held) const;
  // Reads the owners' descriptors of the sockets at *pendingPositions
  // (positions in inodes; emptied); an owner that let go is read whole and the socket looked up
  // again, until each answer is confirmed.
  void CheckOwners(const std::vector<uint64_t>& inodes, std::vector<size_t>* pendingPositions, size_t slot,
                   std::vector<uint32_t>* owners, std::vector<size_t>* missing);
  // A descriptor that may hold another socket than the cached one by now,
  // whichever: anything but a socket of this very table that no other
  // descriptor holds.
  Stale Unconfirmed(size_t slot) const;
  // Sockets first seen in a process new to this request may be held by the
  // process it was forked from too, where it wasn't read: reads the nearest
  // known ancestor's unconfirmed descriptors.
  void ReadAncestors(size_t slot);
  // For sockets nobody is known to hold: reads, lowest pid first, the
  // descriptors of the processes not read in this request that may hold
  // one, until every missing socket has its holder.
  void SearchMissing(const std::vector<uint64_t>& inodes, const std::vector<size_t>& missing, size_t slot);
  // Lists a process's descriptors and reads the links of those not seen
  // before (all of them when fresh) and of those `stale` picks (null: none).
  // False when they can't be listed; the process is then forgotten.
  bool ScanHolder(uint32_t pid, uint64_t dirInode, bool fresh, const Stale& stale);
  // For a process whose descriptors are the same ones as before: reads
  // again only the links `stale` picks, without listing; lists them all when
  // one of those is gone after all.
  bool RereadHolder(uint32_t pid, uint64_t dirInode, const Stale& stale);
  // Takes every process's descriptors in one pass when the reader offers it.
  void ReadAllHolders();
  // A process's descriptors from that pass while it is at hand, else from
  // the reader.
  bool ReadDescriptorsOf(uint32_t pid, const KernelReader::WantLink& want, const KernelReader::GotSocket& got) const;
  void ForgetHolder(uint32_t pid);
  void AddHold(uint64_t inode, uint32_t pid, uint32_t fd);
  void DropHold(uint64_t inode, uint32_t pid, uint32_t fd);
  // Owners of the positions given (null: every one), from what is known; the
  // positions without one go to *missing, those whose owner must be checked
  // to *pending.
  void LookupAt(const std::vector<uint64_t>& inodes, const std::vector<size_t>* positions, size_t slot,
                std::vector<uint32_t>* owners, std::vector<size_t>* missing, std::vector<size_t>* pending);

  const KernelReader& m_reader;
  std::vector<ProcessDirEntry> m_processes;
  bool m_listed = false;
  std::unordered_map<uint32_t, Holder> m_holders;
  std::unordered_map<uint64_t, Held> m_held;
  // Asked for but held by nobody readable, with the request that last asked.
  std::unordered_map<uint64_t, uint64_t> m_unowned[kSlots];
  // Request numbers are compared only for equality; 32 bits keep the
  // per-socket record small and last decades at four requests a second.
  uint32_t m_request = 0;
  uint32_t m_lastRequest[kSlots] = {};
  // Every process was seen this request: pid 1 is listed and every process's
  // descriptors could be read.
  bool m_complete = false;
  // Processes new to this request that hold sockets nobody was known to hold.
  std::vector<uint32_t> m_bornWithNew;
  // Every process's descriptors from one pass, during the request that
  // made it, by pid: where each one's run begins and ends.
  std::vector<HeldDescriptor> m_passed;
  std::unordered_map<uint32_t, std::pair<size_t, size_t>> m_passedRuns;
  // The descriptors of the process being listed, before they are stored.
  std::vector<std::pair<uint32_t, uint64_t>> m_scanned;
  Stats m_stats;
};

}  // namespace platform
