#include "platform/linux/socket_owners.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/linux/decimal_text.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_files.h"

namespace platform {

uint64_t SocketInodeFromLink(const std::string& target) {
  static const std::string kPrefix = "socket:[";
  if (target.size() <= kPrefix.size() + 1 || target.compare(0, kPrefix.size(), kPrefix) != 0 ||
      target.back() != ']') {
    return 0;
  }
  uint64_t inode = 0;
  std::string_view digits(target);
  digits = digits.substr(kPrefix.size(), digits.size() - kPrefix.size() - 1);
  return ParseDecimal64(digits, &inode) ? inode : 0;
}

SocketOwnerResolver::SocketOwnerResolver(const KernelReader& reader) : m_reader(reader) {}

std::vector<uint32_t> SocketOwnerResolver::ProcessIds() const {
  std::vector<std::string> names;
  std::vector<uint32_t> pids;
  if (!m_reader.ListDir("", &names)) return pids;
  for (const std::string& name : names) {
    uint32_t pid;
    if (ParsePid(name, &pid)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool SocketOwnerResolver::StartTime(uint32_t pid, uint64_t* startTime) const {
  ProcStat stat;
  if (!ReadProcStat(m_reader, pid, &stat)) return false;
  *startTime = stat.startTime;
  return true;
}

void SocketOwnerResolver::ForgetHolder(uint32_t pid) {
  m_holders.erase(pid);
  for (OwnerMap& owners : m_owners) {
    for (auto it = owners.begin(); it != owners.end();) {
      it = it->second == pid ? owners.erase(it) : std::next(it);
    }
  }
}

void SocketOwnerResolver::UpdateHolders() {
  std::vector<uint32_t> pids = ProcessIds();
  std::unordered_set<uint32_t> alive(pids.begin(), pids.end());
  std::vector<uint32_t> gone;
  for (const auto& holder : m_holders) {
    if (!alive.count(holder.first)) gone.push_back(holder.first);
  }
  for (uint32_t pid : gone) ForgetHolder(pid);

  // Ascending, so that a socket seen in several changed processes goes to the
  // lowest pid.
  for (uint32_t pid : pids) {
    auto known = m_holders.find(pid);
    std::unordered_set<uint64_t> before;
    if (known != m_holders.end()) {
      uint64_t startTime = 0;
      size_t count = 0;
      // A pid now used by a newer process counts as a new process: the old
      // one's sockets must not be named after the newcomer.
      if (!StartTime(pid, &startTime) || startTime != known->second.startTime) {
        ForgetHolder(pid);
      } else if (m_reader.CountDir(std::to_string(pid) + "/fd", &count) && count == known->second.fdCount) {
        continue;
      } else {
        for (const auto& fd : known->second.fds) before.insert(fd.second);
      }
    }
    std::unordered_set<uint64_t> after;
    if (ScanHolder(pid, false)) {
      for (const auto& fd : m_holders[pid].fds) after.insert(fd.second);
    }
    for (OwnerMap& owners : m_owners) {
      for (auto& entry : owners) {
        // A socket it took over from a higher pid (or that had no owner) is
        // now its own; one it let go must find its owner again.
        if (after.count(entry.first) && (entry.second == 0 || entry.second > pid)) entry.second = pid;
      }
      for (uint64_t inode : before) {
        auto it = owners.find(inode);
        if (it != owners.end() && it->second == pid && !after.count(inode)) owners.erase(it);
      }
    }
  }
}

bool SocketOwnerResolver::ScanHolder(uint32_t pid, bool fresh) {
  const std::string dir = std::to_string(pid) + "/fd";
  std::vector<std::string> fds;
  if (!m_reader.ListDir(dir, &fds)) {
    m_holders.erase(pid);
    return false;
  }
  ++m_stats.processesListed;
  auto known = m_holders.find(pid);
  if (fresh || known == m_holders.end()) {
    // Without a readable start time the holder can't be checked later, so
    // it counts as gone on the next request and is read again.
    Holder holder;
    if (!StartTime(pid, &holder.startTime)) holder.startTime = 0;
    known = m_holders.insert_or_assign(pid, std::move(holder)).first;
  }
  Holder& holder = known->second;
  holder.fdCount = fds.size();
  std::unordered_map<uint32_t, uint64_t> fdsNow;
  fdsNow.reserve(fds.size());
  std::string target;
  for (const std::string& name : fds) {
    uint32_t fd = 0;
    if (!ParsePid(name, &fd)) continue;
    // A known descriptor is taken as unchanged: one closed and reused shows
    // as a changed count or as a new socket nobody seems to hold, and both
    // lead to a fresh read.
    auto seen = holder.fds.find(fd);
    if (seen != holder.fds.end()) {
      fdsNow.emplace(fd, seen->second);
      continue;
    }
    ++m_stats.linksRead;
    if (!m_reader.ReadLink(dir + "/" + name, &target)) continue;
    fdsNow.emplace(fd, SocketInodeFromLink(target));
  }
  holder.fds = std::move(fdsNow);
  return true;
}

void SocketOwnerResolver::FullScan(const std::unordered_set<uint64_t>& wanted, size_t slot) {
  m_stats.fullScan = true;
  m_holders.clear();
  for (OwnerMap& owners : m_owners) owners.clear();
  // Lowest pid first: the first holder found is the owner.
  std::unordered_map<uint64_t, uint32_t> found;
  for (uint32_t pid : ProcessIds()) {
    if (!ScanHolder(pid, true)) continue;
    auto holder = m_holders.find(pid);
    if (holder == m_holders.end()) continue;
    for (const auto& fd : holder->second.fds) {
      if (fd.second != 0) found.emplace(fd.second, pid);
    }
  }
  for (uint64_t inode : wanted) {
    auto it = found.find(inode);
    m_owners[slot][inode] = it == found.end() ? 0 : it->second;
  }
  m_requestsSinceFullScan = 0;
  m_scanned = true;
}

std::unordered_map<uint64_t, uint32_t> SocketOwnerResolver::Result(size_t slot) const {
  std::unordered_map<uint64_t, uint32_t> result;
  result.reserve(m_owners[slot].size());
  for (const auto& entry : m_owners[slot]) {
    if (entry.second != 0) result.emplace(entry.first, entry.second);
  }
  return result;
}

std::unordered_map<uint64_t, uint32_t> SocketOwnerResolver::Resolve(const std::vector<uint64_t>& inodes,
                                                                    size_t slot) {
  m_stats = Stats();
  slot %= kSlots;
  std::unordered_set<uint64_t> wanted;
  wanted.reserve(inodes.size());
  for (uint64_t inode : inodes) {
    if (inode != 0) wanted.insert(inode);
  }
  if (wanted.empty()) {
    m_owners[slot].clear();
    return {};
  }
  if (!m_scanned || ++m_requestsSinceFullScan >= kFullScanEvery) {
    FullScan(wanted, slot);
    return Result(slot);
  }

  UpdateHolders();
  OwnerMap& owners = m_owners[slot];
  for (auto it = owners.begin(); it != owners.end();) {
    it = wanted.count(it->first) ? std::next(it) : owners.erase(it);
  }
  std::unordered_set<uint64_t> missing;
  for (uint64_t inode : wanted) {
    if (!owners.count(inode)) missing.insert(inode);
  }
  if (!missing.empty()) {
    std::vector<uint32_t> order;
    for (const auto& holder : m_holders) order.push_back(holder.first);
    std::sort(order.begin(), order.end());
    for (uint32_t pid : order) {
      for (const auto& fd : m_holders[pid].fds) {
        if (fd.second != 0 && missing.erase(fd.second)) owners[fd.second] = pid;
      }
    }
  }
  if (missing.empty()) return Result(slot);

  // Something new has no holder where one was expected: a descriptor may have
  // been reused, or the socket belongs to nobody we can read. Read everything
  // afresh once; what stays unowned is remembered as such.
  FullScan(wanted, slot);
  return Result(slot);
}

}  // namespace platform
