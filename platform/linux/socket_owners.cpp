#include "platform/linux/socket_owners.h"

#include <algorithm>
#include <string>

#include "platform/linux/decimal_text.h"
#include "platform/linux/process_files.h"

namespace platform {

uint64_t SocketInodeFromLink(std::string_view target) {
  constexpr std::string_view kPrefix = "socket:[";
  if (target.size() <= kPrefix.size() + 1 || target.substr(0, kPrefix.size()) != kPrefix || target.back() != ']') {
    return 0;
  }
  uint64_t inode = 0;
  return ParseDecimal64(target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1), &inode) ? inode : 0;
}

SocketOwnerResolver::SocketOwnerResolver(const KernelReader& reader) : m_reader(reader) {}

bool SocketOwnerResolver::SameProcess(const ProcessDirEntry& process, Holder* holder) const {
  if (process.inode != 0 && holder->dirInode != 0) return process.inode == holder->dirInode;
  ProcStat stat;
  return holder->startKnown && ReadProcStat(m_reader, process.pid, &stat) && stat.startTime == holder->startTime;
}

void SocketOwnerResolver::CheckIdentities() {
  std::vector<uint32_t> gone;
  for (auto& [pid, holder] : m_holders) {
    auto listed = std::lower_bound(m_processes.begin(), m_processes.end(), pid,
                                   [](const ProcessDirEntry& p, uint32_t value) { return p.pid < value; });
    // A pid now used by a newer process counts as a new process: the old
    // one's sockets must not be named after the newcomer.
    if (listed == m_processes.end() || listed->pid != pid || !SameProcess(*listed, &holder)) gone.push_back(pid);
  }
  for (uint32_t pid : gone) ForgetHolder(pid);
}

std::unordered_map<uint32_t, std::vector<uint64_t>> SocketOwnerResolver::Stamp(const std::vector<uint64_t>& inodes,
                                                                               size_t slot) {
  for (uint64_t inode : inodes) {
    if (inode == 0) continue;
    auto it = m_held.find(inode);
    if (it != m_held.end()) it->second.asked[slot] = m_request;
  }
  // Asked for last time and not now: the socket was closed (or left the
  // tables), and the descriptor that held it may hold another one by now.
  std::unordered_map<uint32_t, std::vector<uint64_t>> vanished;
  const uint64_t last = m_lastRequest[slot];
  if (last == 0) return vanished;
  for (const auto& [inode, held] : m_held) {
    if (held.asked[slot] == last) vanished[held.owner].push_back(inode);
  }
  for (auto& entry : vanished) std::sort(entry.second.begin(), entry.second.end());
  return vanished;
}

void SocketOwnerResolver::UpdateHolders(const std::unordered_map<uint32_t, std::vector<uint64_t>>& vanished) {
  // Ascending, so that a socket held by several processes goes to the lowest
  // pid as they are read.
  for (const ProcessDirEntry& process : m_processes) {
    auto known = m_holders.find(process.pid);
    if (known == m_holders.end()) {
      ScanHolder(process.pid, process.inode, true, nullptr);
      continue;
    }
    // About half the processes of a machine are kernel threads.
    if (known->second.kernelThread) continue;
    size_t count = 0;
    const bool sameCount =
        m_reader.CountDir(std::to_string(process.pid) + "/fd", &count) && count == known->second.fdCount;
    auto closed = vanished.find(process.pid);
    if (closed == vanished.end()) {
      if (!sameCount) ScanHolder(process.pid, process.inode, false, nullptr);
      continue;
    }
    const std::vector<uint64_t>& gone = closed->second;
    const Stale stale = [&gone](uint64_t cached) { return std::binary_search(gone.begin(), gone.end(), cached); };
    // The same number of descriptors: a closed one was reused where it was.
    if (sameCount) {
      RereadHolder(process.pid, process.inode, stale);
    } else {
      ScanHolder(process.pid, process.inode, false, stale);
    }
  }
}

bool SocketOwnerResolver::RereadHolder(uint32_t pid, uint64_t dirInode, const Stale& stale) {
  auto known = m_holders.find(pid);
  if (known == m_holders.end()) return ScanHolder(pid, dirInode, true, nullptr);
  std::vector<uint32_t> fds;
  for (const auto& fd : known->second.fds) {
    if (stale(fd.second)) fds.push_back(fd.first);
  }
  known->second.readIn = m_request;
  if (fds.empty()) return true;
  std::vector<std::pair<uint32_t, uint64_t>> read;
  read.reserve(fds.size());
  const bool ok = m_reader.ReadDescriptorLinks(pid, fds, [&](uint32_t fd, std::string_view target, bool) {
    ++m_stats.linksRead;
    read.emplace_back(fd, SocketInodeFromLink(target));
  });
  if (!ok) return ScanHolder(pid, dirInode, false, stale);
  for (const auto& [fd, inode] : read) {
    auto& held = m_holders[pid].fds;
    auto it = std::lower_bound(held.begin(), held.end(), std::make_pair(fd, uint64_t{0}));
    if (it == held.end() || it->first != fd || it->second == inode) continue;
    const uint64_t before = it->second;
    it->second = inode;
    DropHold(before, pid);
    AddHold(inode, pid);
  }
  return true;
}

void SocketOwnerResolver::SearchMissing(const std::vector<uint64_t>& inodes, const std::vector<size_t>& missing,
                                        size_t slot) {
  std::unordered_map<uint64_t, bool> wanted;
  for (size_t i : missing) wanted.emplace(inodes[i], false);
  size_t left = wanted.size();
  const size_t other = (slot + 1) % kSlots;
  // A descriptor that holds a socket listed now, held by no other
  // descriptor, can't have been closed and reused: the socket would be gone.
  const Stale stale = [&](uint64_t cached) {
    if (cached == 0) return true;
    auto held = m_held.find(cached);
    if (held == m_held.end()) return true;
    const Held& h = held->second;
    return h.holds > 1 || (h.asked[slot] != m_request && h.asked[other] != m_lastRequest[other]);
  };
  for (const ProcessDirEntry& process : m_processes) {
    if (left == 0) break;
    auto known = m_holders.find(process.pid);
    if (known == m_holders.end() || known->second.readIn == m_request || known->second.kernelThread) continue;
    RereadHolder(process.pid, process.inode, stale);
    auto now = m_holders.find(process.pid);
    if (now == m_holders.end()) continue;
    for (const auto& fd : now->second.fds) {
      auto it = wanted.find(fd.second);
      if (it != wanted.end() && !it->second) {
        it->second = true;
        --left;
      }
    }
  }
}

bool SocketOwnerResolver::ScanHolder(uint32_t pid, uint64_t dirInode, bool fresh, const Stale& stale) {
  auto known = m_holders.find(pid);
  if (fresh && known != m_holders.end()) {
    ForgetHolder(pid);
    known = m_holders.end();
  }
  Holder holder;
  if (known != m_holders.end()) {
    holder = std::move(known->second);
    m_holders.erase(known);
  } else {
    holder.dirInode = dirInode;
    // Read before the descriptors: a process that takes the pid after this
    // shows a later start time on the next request.
    ProcStat stat;
    const bool statRead = ReadProcStat(m_reader, pid, &stat);
    holder.startKnown = dirInode == 0 && statRead;
    holder.startTime = holder.startKnown ? stat.startTime : 0;
    holder.kernelThread = statRead && stat.IsKernelThread();
  }
  holder.readIn = m_request;
  const std::vector<std::pair<uint32_t, uint64_t>>& before = holder.fds;
  auto previous = [&before](uint32_t fd) -> const std::pair<uint32_t, uint64_t>* {
    auto it = std::lower_bound(before.begin(), before.end(), std::make_pair(fd, uint64_t{0}));
    return it != before.end() && it->first == fd ? &*it : nullptr;
  };

  std::vector<std::pair<uint32_t, uint64_t>> now;
  now.reserve(before.size() + 8);
  // Every descriptor listed counts, readable or not, so that one whose link
  // can't be read doesn't make the count differ on every request.
  size_t listedCount = 0;
  const bool listed = m_reader.ReadDescriptors(
      pid,
      [&](uint32_t fd) {
        ++listedCount;
        // A known descriptor is taken as unchanged unless something says
        // otherwise: see the header.
        const auto* seen = previous(fd);
        return seen == nullptr || (stale && stale(seen->second));
      },
      [&](uint32_t fd, std::string_view target, bool read) {
        if (read) {
          ++m_stats.linksRead;
          now.emplace_back(fd, SocketInodeFromLink(target));
        } else if (const auto* seen = previous(fd)) {
          now.emplace_back(fd, seen->second);
        }
      });
  if (!listed) {
    for (const auto& fd : before) DropHold(fd.second, pid);
    return false;
  }
  ++m_stats.processesListed;
  std::sort(now.begin(), now.end());

  // What was dropped and what was taken up, in one walk over both.
  std::vector<uint64_t> dropped, taken;
  size_t a = 0, b = 0;
  while (a < before.size() || b < now.size()) {
    if (b == now.size() || (a < before.size() && before[a].first < now[b].first)) {
      dropped.push_back(before[a++].second);
    } else if (a == before.size() || now[b].first < before[a].first) {
      taken.push_back(now[b++].second);
    } else {
      if (before[a].second != now[b].second) {
        dropped.push_back(before[a].second);
        taken.push_back(now[b].second);
      }
      ++a;
      ++b;
    }
  }
  holder.fdCount = listedCount;
  holder.fds = std::move(now);
  m_holders[pid] = std::move(holder);
  for (uint64_t inode : dropped) DropHold(inode, pid);
  for (uint64_t inode : taken) AddHold(inode, pid);
  return true;
}

void SocketOwnerResolver::ForgetHolder(uint32_t pid) {
  auto it = m_holders.find(pid);
  if (it == m_holders.end()) return;
  std::vector<std::pair<uint32_t, uint64_t>> fds = std::move(it->second.fds);
  m_holders.erase(it);
  for (const auto& fd : fds) DropHold(fd.second, pid);
}

void SocketOwnerResolver::AddHold(uint64_t inode, uint32_t pid) {
  if (inode == 0) return;
  Held& held = m_held[inode];
  if (held.holds == 0 || pid < held.owner) held.owner = pid;
  ++held.holds;
}

void SocketOwnerResolver::DropHold(uint64_t inode, uint32_t pid) {
  if (inode == 0) return;
  auto it = m_held.find(inode);
  if (it == m_held.end()) return;
  Held& held = it->second;
  if (--held.holds == 0) {
    m_held.erase(it);
    return;
  }
  if (held.owner != pid) return;
  // The lowest holder let go of a shared socket: the next lowest owns it.
  uint32_t owner = 0;
  for (const auto& [holderPid, holder] : m_holders) {
    if (owner != 0 && holderPid >= owner) continue;
    for (const auto& fd : holder.fds) {
      if (fd.second == inode) {
        owner = holderPid;
        break;
      }
    }
  }
  if (owner == 0) {
    m_held.erase(it);
  } else {
    held.owner = owner;
  }
}

void SocketOwnerResolver::FullScan() {
  m_stats.fullScan = true;
  // In place: every link is read again and only what changed is updated, so
  // a second copy of the owners never has to exist.
  CheckIdentities();
  const Stale every = [](uint64_t) { return true; };
  for (const ProcessDirEntry& process : m_processes) {
    auto holder = m_holders.find(process.pid);
    const bool known = holder != m_holders.end();
    if (known && holder->second.kernelThread) continue;
    ScanHolder(process.pid, process.inode, !known, known ? every : nullptr);
  }
  m_requestsSinceFullScan = 0;
  m_scanned = true;
}

void SocketOwnerResolver::Lookup(const std::vector<uint64_t>& inodes, size_t slot, std::vector<uint32_t>* owners,
                                 std::vector<size_t>* missing) {
  std::unordered_map<uint64_t, uint64_t>& unowned = m_unowned[slot];
  for (size_t i = 0; i < inodes.size(); ++i) {
    const uint64_t inode = inodes[i];
    (*owners)[i] = 0;
    if (inode == 0) continue;
    auto held = m_held.find(inode);
    if (held != m_held.end()) {
      held->second.asked[slot] = m_request;
      (*owners)[i] = held->second.owner;
      continue;
    }
    auto known = unowned.find(inode);
    if (known != unowned.end()) {
      known->second = m_request;
    } else {
      missing->push_back(i);
    }
  }
}

std::vector<uint32_t> SocketOwnerResolver::ResolveOwners(const std::vector<uint64_t>& inodes, size_t slot) {
  m_stats = Stats();
  slot %= kSlots;
  std::vector<uint32_t> owners(inodes.size(), 0);
  m_listed = m_reader.ListProcesses(&m_processes);
  if (!m_listed) m_processes.clear();
  if (std::all_of(inodes.begin(), inodes.end(), [](uint64_t inode) { return inode == 0; })) {
    m_unowned[slot].clear();
    return owners;
  }
  ++m_request;
  const bool full = !m_scanned || ++m_requestsSinceFullScan >= kFullScanEvery;
  if (full) {
    FullScan();
  } else {
    CheckIdentities();
    UpdateHolders(Stamp(inodes, slot));
  }

  std::vector<size_t> missing;
  Lookup(inodes, slot, &owners, &missing);
  if (!missing.empty() && !full) {
    // Something new has no known holder: a descriptor may have been reused,
    // its holder may have ended since the dump, or it belongs to nobody we
    // can read.
    SearchMissing(inodes, missing, slot);
    missing.clear();
    Lookup(inodes, slot, &owners, &missing);
  }
  // What stays unowned is remembered as such, so it isn't searched for on
  // every request; what isn't asked for any more is forgotten.
  std::unordered_map<uint64_t, uint64_t>& unowned = m_unowned[slot];
  for (size_t i : missing) unowned[inodes[i]] = m_request;
  for (auto it = unowned.begin(); it != unowned.end();) {
    it = it->second == m_request ? std::next(it) : unowned.erase(it);
  }
  m_lastRequest[slot] = m_request;
  return owners;
}

std::unordered_map<uint64_t, uint32_t> SocketOwnerResolver::Resolve(const std::vector<uint64_t>& inodes,
                                                                    size_t slot) {
  std::vector<uint32_t> owners = ResolveOwners(inodes, slot);
  std::unordered_map<uint64_t, uint32_t> result;
  for (size_t i = 0; i < inodes.size(); ++i) {
    if (owners[i] != 0) result.emplace(inodes[i], owners[i]);
  }
  return result;
}

}  // namespace platform
