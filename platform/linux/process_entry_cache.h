// Process list entries read recently, by pid and /proc directory inode, so
// that the snapshots of the two endpoint tables of one refresh, and the
// entries walks only pass over, don't read every process again. Internal to
// the layer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_list.h"

namespace platform {

class ProcessEntryCache {
 public:
  // How old an entry may be when it is used.
  static constexpr int64_t kNamingAgeNs = 100'000'000;       // the entry a lookup is expected to stop at
  static constexpr int64_t kPassedOverAgeNs = 2'000'000'000;  // an entry a walk passes over

  // The entry of process (pid, inode) if its name was read at most maxAgeNs
  // before nowNs (and the rest at most kPassedOverAgeNs), with the time the
  // name was read; null otherwise. Inode 0 (no identity) never matches.
  const ProcessListEntry* Find(uint32_t pid, uint64_t inode, int64_t nowNs, int64_t maxAgeNs, int64_t* readNs) const;
  void Store(const ProcessListEntry& entry, uint64_t inode, int64_t readNs);
  // A name read again on its own, at readNs.
  void Rename(uint32_t pid, const std::string& name, int64_t readNs);
  void Erase(uint32_t pid);
  // Drops the processes that are no longer listed.
  void Keep(const std::vector<ProcessDirEntry>& listed);
  void Clear() { m_entries.clear(); }
  size_t Size() const { return m_entries.size(); }

 private:
  struct Cached {
    uint64_t inode = 0;
    int64_t readNs = 0;      // the whole entry
    int64_t nameReadNs = 0;  // its name, on its own since
    ProcessListEntry entry;
  };
  std::unordered_map<uint32_t, Cached> m_entries;
};

}  // namespace platform
