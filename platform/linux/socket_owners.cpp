#include "platform/linux/socket_owners.h"

#include <algorithm>
#include <string>

#include "platform/linux/decimal_text.h"
#include "platform/linux/process_files.h"

namespace platform {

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
  const uint32_t last = m_lastRequest[slot];
  if (last == 0) return vanished;
  for (const auto& [inode, held] : m_held) {
    if (held.asked[slot] == last) vanished[held.owner].push_back(inode);
  }
  for (auto& entry : vanished) std::sort(entry.second.begin(), entry.second.end());
  return vanished;
}

void SocketOwnerResolver::UpdateHolders(const std::unordered_map<uint32_t, std::vector<uint64_t>>& vanished) {
  m_complete = !m_processes.empty() && m_processes.front().pid == 1;
  if (m_holders.empty() && !m_processes.empty()) ReadAllHolders();
  // Ascending, so that a socket held by several processes goes to the lowest
  // pid as they are read.
  for (const ProcessDirEntry& process : m_processes) {
    auto known = m_holders.find(process.pid);
    if (known == m_holders.end()) {
      // Also a process whose descriptors couldn't be read before: they may
      // be readable now.
      if (!ScanHolder(process.pid, process.inode, true, nullptr)) NoteUnread(process.pid);
      continue;
    }
    // About half the processes of a machine are kernel threads.
    if (known->second.kernelThread) continue;
    size_t count = 0;
    const bool sameCount =
        m_reader.CountDir(std::to_string(process.pid) + "/fd", &count) && count == known->second.fdCount;
    auto closed = vanished.find(process.pid);
    bool read = true;
    if (closed == vanished.end()) {
      if (!sameCount) read = ScanHolder(process.pid, process.inode, false, nullptr);
    } else {
      const std::vector<uint64_t>& gone = closed->second;
      const Stale stale = [&gone](uint64_t cached) { return std::binary_search(gone.begin(), gone.end(), cached); };
      // The same number of descriptors: a closed one was reused where it was.
      read = sameCount ? RereadHolder(process.pid, process.inode, stale)
                       : ScanHolder(process.pid, process.inode, false, stale);
    }
    if (!read) NoteUnread(process.pid);
  }
  // The pass is as old as this request: later ones read for themselves.
  m_passed.clear();
  m_passed.shrink_to_fit();
  m_passedRuns.clear();
}

void SocketOwnerResolver::ReadAllHolders() {
  if (!m_reader.ReadAllDescriptorSockets(&m_passed)) return;
  const auto byPidAndFd = [](const HeldDescriptor& a, const HeldDescriptor& b) {
    return a.pid != b.pid ? a.pid < b.pid : a.fd < b.fd;
  };
  if (!std::is_sorted(m_passed.begin(), m_passed.end(), byPidAndFd)) {
    std::sort(m_passed.begin(), m_passed.end(), byPidAndFd);
  }
  for (size_t begin = 0, end = 0; begin < m_passed.size(); begin = end) {
    while (end < m_passed.size() && m_passed[end].pid == m_passed[begin].pid) ++end;
    m_passedRuns.emplace(m_passed[begin].pid, std::make_pair(begin, end));
  }
}

bool SocketOwnerResolver::ReadDescriptorsOf(uint32_t pid, const KernelReader::WantLink& want,
                                            const KernelReader::GotSocket& got) const {
  // One the pass didn't show (a kernel thread, one without descriptors or
  // one that ended since) is read as it would be without the pass.
  auto run = m_passedRuns.find(pid);
  if (run == m_passedRuns.end()) return m_reader.ReadDescriptorSockets(pid, want, got);
  for (size_t i = run->second.first; i < run->second.second; ++i) {
    const HeldDescriptor& d = m_passed[i];
    const bool read = want(d.fd);
    got(d.fd, read ? d.socketInode : 0, read);
  }
  return true;
}

void SocketOwnerResolver::NoteUnread(uint32_t pid) {
  // One that ended since the listing hides nothing; one still there whose
  // descriptors can't be read may hold any socket.
  ProcStat stat;
  if (ReadProcStat(m_reader, pid, &stat) && !stat.IsKernelThread()) m_complete = false;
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
  const bool ok = m_reader.ReadDescriptorSocketsAt(pid, fds, [&](uint32_t fd, uint64_t inode, bool) {
    ++m_stats.linksRead;
    read.emplace_back(fd, inode);
  });
  if (!ok) return ScanHolder(pid, dirInode, false, stale);
  for (const auto& [fd, inode] : read) {
    auto& held = m_holders[pid].fds;
    auto it = std::lower_bound(held.begin(), held.end(), std::make_pair(fd, uint64_t{0}));
    if (it == held.end() || it->first != fd || it->second == inode) continue;
    const uint64_t before = it->second;
    it->second = inode;
    DropHold(before, pid, fd);
    AddHold(inode, pid, fd);
  }
  return true;
}

SocketOwnerResolver::Stale SocketOwnerResolver::Unconfirmed(size_t slot) const {
  // A descriptor that holds a socket of this very table, held by no other
  // descriptor, can't have been closed and reused: the socket would be gone.
  // Anything else may hold another socket by now, a socket of the other kind
  // of table too: that one may have been closed since its last request.
  return [this, slot](uint64_t cached) {
    if (cached == 0) return true;
    auto held = m_held.find(cached);
    if (held == m_held.end()) return true;
    const Held& h = held->second;
    return h.holds > 1 || h.asked[slot] != m_request;
  };
}

void SocketOwnerResolver::ReadStatOf(uint32_t pid, Holder* holder) const {
  ProcStat stat;
  const bool statRead = ReadProcStat(m_reader, pid, &stat);
  holder->statRead = true;
  holder->startKnown = holder->dirInode == 0 && statRead;
  holder->startTime = holder->startKnown ? stat.startTime : 0;
  holder->kernelThread = statRead && stat.IsKernelThread();
  holder->ppid = statRead ? stat.ppid : 0;
}

void SocketOwnerResolver::ReadAncestors(size_t slot) {
  // When every process was read whole, as on a first request, no ancestor
  // is left to read.
  if (m_bornWithNew.empty()) return;
  const bool allRead = std::all_of(m_holders.begin(), m_holders.end(),
                                   [this](const auto& holder) { return holder.second.allReadIn == m_request; });
  if (allRead) m_bornWithNew.clear();
  const Stale stale = Unconfirmed(slot);
  for (uint32_t pid : m_bornWithNew) {
    // Up through the processes read whole in this request, to the first
    // one that wasn't.
    uint32_t ancestor = pid;
    for (int depth = 0; depth < 64; ++depth) {
      auto holder = m_holders.find(ancestor);
      if (holder == m_holders.end()) break;
      if (holder->second.allReadIn != m_request) {
        RereadHolder(ancestor, holder->second.dirInode, stale);
        break;
      }
      if (!holder->second.statRead) ReadStatOf(ancestor, &holder->second);
      if (holder->second.ppid == 0 || holder->second.ppid == ancestor) break;
      ancestor = holder->second.ppid;
    }
  }
  m_bornWithNew.clear();
}

void SocketOwnerResolver::SearchMissing(const std::vector<uint64_t>& inodes, const std::vector<size_t>& missing,
                                        size_t slot) {
  std::unordered_map<uint64_t, bool> wanted;
  for (size_t i : missing) wanted.emplace(inodes[i], false);
  size_t left = wanted.size();
  const Stale stale = Unconfirmed(slot);
  for (const ProcessDirEntry& process : m_processes) {
    if (left == 0) break;
    auto known = m_holders.find(process.pid);
    if (known == m_holders.end() || known->second.allReadIn == m_request || known->second.kernelThread) continue;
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
  const bool wasKnown = known != m_holders.end();
  if (wasKnown) {
    holder = std::move(known->second);
    m_holders.erase(known);
  } else {
    holder.dirInode = dirInode;
    // Read before the descriptors: a process that takes the pid after this
    // shows a later start time on the next request.
    if (dirInode == 0) ReadStatOf(pid, &holder);
  }
  holder.readIn = m_request;
  const std::vector<std::pair<uint32_t, uint64_t>>& before = holder.fds;
  auto previous = [&before](uint32_t fd) -> const std::pair<uint32_t, uint64_t>* {
    auto it = std::lower_bound(before.begin(), before.end(), std::make_pair(fd, uint64_t{0}));
    return it != before.end() && it->first == fd ? &*it : nullptr;
  };

  // Gathered in a buffer kept for the next process, then stored in one
  // piece: no vector grows descriptor by descriptor.
  std::vector<std::pair<uint32_t, uint64_t>>& now = m_scanned;
  now.clear();
  // Every descriptor listed counts, readable or not, so that one whose link
  // can't be read doesn't make the count differ on every request.
  size_t listedCount = 0;
  bool readAll = true;
  const bool listed = ReadDescriptorsOf(
      pid,
      [&](uint32_t fd) {
        ++listedCount;
        // A known descriptor is taken as unchanged unless something says
        // otherwise: see the header.
        const auto* seen = previous(fd);
        const bool want = seen == nullptr || (stale && stale(seen->second));
        readAll = readAll && want;
        return want;
      },
      [&](uint32_t fd, uint64_t inode, bool read) {
        if (read) {
          ++m_stats.linksRead;
          now.emplace_back(fd, inode);
        } else if (const auto* seen = previous(fd)) {
          now.emplace_back(fd, seen->second);
        }
      });
  if (!listed) {
    for (const auto& fd : before) DropHold(fd.second, pid, fd.first);
    return false;
  }
  // With the directory inode telling the process apart, only one without
  // descriptors may be a kernel thread; the parent is read when needed.
  if (!wasKnown && dirInode != 0 && listedCount == 0) ReadStatOf(pid, &holder);
  ++m_stats.processesListed;
  std::sort(now.begin(), now.end());

  // What was dropped and what was taken up, in one walk over both; a
  // process read for the first time takes up all it holds.
  const bool first = before.empty();
  std::vector<std::pair<uint32_t, uint64_t>> dropped, taken;
  size_t a = 0, b = first ? now.size() : 0;
  while (a < before.size() || b < now.size()) {
    if (b == now.size() || (a < before.size() && before[a].first < now[b].first)) {
      dropped.push_back(before[a++]);
    } else if (a == before.size() || now[b].first < before[a].first) {
      taken.push_back(now[b++]);
    } else {
      if (before[a].second != now[b].second) {
        dropped.push_back(before[a]);
        taken.push_back(now[b]);
      }
      ++a;
      ++b;
    }
  }
  holder.fdCount = listedCount;
  // Room for a few more, so that a process opening one more descriptor
  // isn't moved each time.
  if (holder.fds.capacity() < now.size()) holder.fds.reserve(now.size() + 8);
  holder.fds.assign(now.begin(), now.end());
  if (readAll) holder.allReadIn = m_request;
  Holder& stored = m_holders[pid] = std::move(holder);
  for (const auto& [fd, inode] : dropped) DropHold(inode, pid, fd);
  bool bornWithNew = false;
  for (const auto& [fd, inode] : first ? stored.fds : taken) {
    bornWithNew = bornWithNew || (!wasKnown && inode != 0 && m_held.count(inode) == 0);
    AddHold(inode, pid, fd);
  }
  if (bornWithNew) m_bornWithNew.push_back(pid);
  return true;
}

void SocketOwnerResolver::ForgetHolder(uint32_t pid) {
  auto it = m_holders.find(pid);
  if (it == m_holders.end()) return;
  std::vector<std::pair<uint32_t, uint64_t>> fds = std::move(it->second.fds);
  m_holders.erase(it);
  for (const auto& fd : fds) DropHold(fd.second, pid, fd.first);
}

void SocketOwnerResolver::AddHold(uint64_t inode, uint32_t pid, uint32_t fd) {
  if (inode == 0) return;
  Held& held = m_held[inode];
  if (held.holds == 0 || pid < held.owner || (pid == held.owner && fd < held.ownerFd)) {
    held.owner = pid;
    held.ownerFd = fd;
  }
  ++held.holds;
}

void SocketOwnerResolver::DropHold(uint64_t inode, uint32_t pid, uint32_t fd) {
  if (inode == 0) return;
  auto it = m_held.find(inode);
  if (it == m_held.end()) return;
  Held& held = it->second;
  if (--held.holds == 0) {
    m_held.erase(it);
    return;
  }
  if (held.owner != pid || held.ownerFd != fd) return;
  // The descriptor that made the owner let go of a shared socket: the
  // lowest holder left owns it, by its lowest descriptor.
  bool found = false;
  uint32_t owner = 0;
  uint32_t ownerFd = 0;
  for (const auto& [holderPid, holder] : m_holders) {
    if (found && holderPid > owner) continue;
    for (const auto& [holderFd, holderInode] : holder.fds) {
      if (holderInode != inode) continue;
      if (!found || holderPid < owner || (holderPid == owner && holderFd < ownerFd)) {
        owner = holderPid;
        ownerFd = holderFd;
        found = true;
      }
      break;  // by descriptor: the first one is the lowest
    }
  }
  if (owner == 0) {
    m_held.erase(it);
  } else {
    held.owner = owner;
    held.ownerFd = ownerFd;
  }
}

bool SocketOwnerResolver::NeedsCheck(const Held& held) const {
  if (held.holds < 2 && m_complete) return false;
  auto owner = m_holders.find(held.owner);
  return owner == m_holders.end() || owner->second.allReadIn != m_request;
}

void SocketOwnerResolver::LookupAt(const std::vector<uint64_t>& inodes, const std::vector<size_t>* positions,
                                   size_t slot, std::vector<uint32_t>* owners, std::vector<size_t>* missing,
                                   std::vector<size_t>* pending) {
  std::unordered_map<uint64_t, uint64_t>& unowned = m_unowned[slot];
  const size_t count = positions ? positions->size() : inodes.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t i = positions ? (*positions)[k] : k;
    const uint64_t inode = inodes[i];
    (*owners)[i] = 0;
    if (inode == 0) continue;
    auto held = m_held.find(inode);
    if (held != m_held.end()) {
      held->second.asked[slot] = m_request;
      if (NeedsCheck(held->second)) {
        pending->push_back(i);
      } else {
        (*owners)[i] = held->second.owner;
      }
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

void SocketOwnerResolver::CheckOwners(const std::vector<uint64_t>& inodes, std::vector<size_t>* pendingPositions,
                                      size_t slot, std::vector<uint32_t>* owners, std::vector<size_t>* missing) {
  std::vector<size_t> pending;
  pending.swap(*pendingPositions);
  // Each round reads at least one process whole, which needs no check after
  // that, so this ends.
  while (!pending.empty()) {
    std::unordered_map<uint32_t, std::vector<size_t>> byOwner;
    for (size_t i : pending) byOwner[m_held.at(inodes[i]).owner].push_back(i);
    std::vector<size_t> confirmed, again;
    for (auto& [pid, positions] : byOwner) {
      std::vector<uint32_t> fds;
      fds.reserve(positions.size());
      for (size_t i : positions) fds.push_back(m_held.at(inodes[i]).ownerFd);
      std::unordered_map<uint32_t, uint64_t> links;
      const bool read = m_reader.ReadDescriptorSocketsAt(pid, fds, [&](uint32_t fd, uint64_t inode, bool) {
        ++m_stats.linksRead;
        links[fd] = inode;
      });
      m_stats.ownersChecked += positions.size();
      bool holdsAll = read;
      for (size_t i : positions) {
        auto link = links.find(m_held.at(inodes[i]).ownerFd);
        holdsAll = holdsAll && link != links.end() && link->second == inodes[i];
      }
      if (holdsAll) {
        confirmed.insert(confirmed.end(), positions.begin(), positions.end());
        continue;
      }
      // It let go of one at least: read it whole, then look again.
      auto holder = m_holders.find(pid);
      const Stale every = [](uint64_t) { return true; };
      if (holder != m_holders.end()) ScanHolder(pid, holder->second.dirInode, false, every);
      again.insert(again.end(), positions.begin(), positions.end());
    }
    for (size_t i : confirmed) (*owners)[i] = m_held.at(inodes[i]).owner;
    pending.clear();
    LookupAt(inodes, &again, slot, owners, missing, &pending);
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
  // A first request takes up every socket at once.
  if (m_held.empty()) m_held.reserve(inodes.size());
  CheckIdentities();
  UpdateHolders(Stamp(inodes, slot));
  ReadAncestors(slot);

  std::vector<size_t> missing, pending;
  LookupAt(inodes, nullptr, slot, &owners, &missing, &pending);
  CheckOwners(inodes, &pending, slot, &owners, &missing);
  if (!missing.empty()) {
    // Something has no known holder: a descriptor may have been reused, its
    // holder may have ended since the dump, or it belongs to nobody we can
    // read.
    SearchMissing(inodes, missing, slot);
    std::vector<size_t> search;
    search.swap(missing);
    LookupAt(inodes, &search, slot, &owners, &missing, &pending);
    CheckOwners(inodes, &pending, slot, &owners, &missing);
  }
  // What stays unowned is remembered as such: until a process turns up, or
  // changes its descriptors, nobody can have taken it up.
  std::unordered_map<uint64_t, uint64_t>& unowned = m_unowned[slot];
  for (size_t i : missing) unowned[inodes[i]] = m_request;
  for (auto it = unowned.begin(); it != unowned.end();) {
    it = it->second == m_request ? std::next(it) : unowned.erase(it);
  }
  m_lastRequest[slot] = m_request;
  return owners;
}

std::vector<bool> SocketOwnerResolver::KernelThreads() const {
  std::vector<bool> threads(m_processes.size(), false);
  for (size_t i = 0; i < m_processes.size(); ++i) {
    auto holder = m_holders.find(m_processes[i].pid);
    threads[i] = holder != m_holders.end() && holder->second.kernelThread;
  }
  return threads;
}

std::unordered_map<uint64_t, uint32_t> SocketOwnerResolver::Resolve(const std::vector<uint64_t>& inodes, size_t slot) {
  std::vector<uint32_t> owners = ResolveOwners(inodes, slot);
  std::unordered_map<uint64_t, uint32_t> result;
  for (size_t i = 0; i < inodes.size(); ++i) {
    if (owners[i] != 0) result.emplace(inodes[i], owners[i]);
  }
  return result;
}

}  // namespace platform
