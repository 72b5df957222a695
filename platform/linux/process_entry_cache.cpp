/*
 * Keeps one entry per pid and hands it out only while the directory inode matches and two ages
 * hold: that of the name and that of the whole entry. Store restarts both clocks, Rename just the
 * name's, and Keep prunes against a new listing.
 */
#include "platform/linux/process_entry_cache.h"

#include <algorithm>

namespace platform {

const ProcessListEntry* ProcessEntryCache::Find(uint32_t pid, uint64_t inode, int64_t nowNs, int64_t maxAgeNs,
                                                int64_t* readNs) const {
  if (inode == 0) return nullptr;
  auto it = m_entries.find(pid);
  if (it == m_entries.end() || it->second.inode != inode) return nullptr;
  // Read after nowNs counts as read at it.
  auto age = [nowNs](int64_t readAt) { return std::max<int64_t>(nowNs - readAt, 0); };
  // A renamed entry still expires with its figures: read at 0 s and renamed at 1.9 s, it is found
  // at 1.95 s but not at 2.1 s.
  if (age(it->second.nameReadNs) > maxAgeNs || age(it->second.readNs) > kPassedOverAgeNs) return nullptr;
  *readNs = it->second.nameReadNs;
  return &it->second.entry;
}

void ProcessEntryCache::Store(const ProcessListEntry& entry, uint64_t inode, int64_t readNs) {
  if (inode == 0) return;
  Cached& cached = m_entries[entry.pid];
  cached.inode = inode;
  cached.readNs = readNs;
  cached.nameReadNs = readNs;
  cached.entry = entry;
}

void ProcessEntryCache::Rename(uint32_t pid, const std::string& name, int64_t readNs) {
  auto it = m_entries.find(pid);
  if (it == m_entries.end()) return;
  it->second.entry.name = name;
  it->second.nameReadNs = readNs;
}

void ProcessEntryCache::Erase(uint32_t pid) { m_entries.erase(pid); }

void ProcessEntryCache::Keep(const std::vector<ProcessDirEntry>& listed) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // The binary search needs the listing in ascending pid order. A pid listed with another inode
    // is a different process, so its entry goes too.
    auto at = std::lower_bound(listed.begin(), listed.end(), it->first,
                               [](const ProcessDirEntry& p, uint32_t pid) { return p.pid < pid; });
    bool still = at != listed.end() && at->pid == it->first && at->inode == it->second.inode;
    it = still ? std::next(it) : m_entries.erase(it);
  }
}

}  // namespace platform
