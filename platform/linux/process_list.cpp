#include "platform/linux/process_list.h"

#include <algorithm>
#include <chrono>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_entry_cache.h"
#include "platform/linux/process_files.h"

namespace platform {
namespace {

// The stat file is read last: a process still there after its name was read
// was not replaced half-way, so the name and the figures belong together.
bool ReadEntry(const KernelReader& reader, uint32_t pid, ProcessListEntry* entry) {
  std::string name;
  bool named = ReadExecutableName(reader, pid, &name) || ReadCommandName(reader, pid, &name);
  ProcStat stat;
  if (!ReadProcStat(reader, pid, &stat)) return false;
  entry->pid = pid;
  entry->ppid = stat.ppid;
  entry->threads = stat.threads;
  entry->name = named ? std::move(name) : std::move(stat.command);
  return true;
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ProcessList::ProcessList(std::vector<ProcessListEntry> entries)
    : m_entries(std::move(entries)), m_slots(m_entries.size(), Slot{State::kRead, 0, 0}) {}

std::shared_ptr<const ProcessList> ProcessList::Read(const KernelReader& reader) {
  std::vector<ProcessDirEntry> processes;
  if (!reader.ListProcesses(&processes)) return nullptr;
  std::vector<ProcessListEntry> entries;
  entries.reserve(processes.size());
  for (const ProcessDirEntry& process : processes) {
    ProcessListEntry entry;
    if (ReadEntry(reader, process.pid, &entry)) entries.push_back(std::move(entry));
  }
  return std::make_shared<const ProcessList>(std::move(entries));
}

std::shared_ptr<const ProcessList> ProcessList::OnDemand(std::shared_ptr<const KernelReader> reader,
                                                         const std::vector<ProcessDirEntry>& processes,
                                                         ProcessEntryCache* cache) {
  std::vector<ProcessListEntry> entries(processes.size());
  for (size_t i = 0; i < processes.size(); ++i) entries[i].pid = processes[i].pid;
  auto list = std::make_shared<ProcessList>(std::move(entries));
  for (size_t i = 0; i < processes.size(); ++i) list->m_slots[i] = Slot{State::kUnread, processes[i].inode, 0};
  list->m_reader = std::move(reader);
  list->m_cache = cache;
  if (cache != nullptr) {
    cache->Keep(processes);
    list->m_openedNs = SteadyNowNs();
  }
  return list;
}

const ProcessListEntry* ProcessList::At(size_t index, int64_t maxAgeNs) const {
  if (index >= m_entries.size()) return nullptr;
  Slot& slot = m_slots[index];
  if (slot.state == State::kGone) return nullptr;
  // Ages count from when the list was opened, right after the table it
  // serves was read: a lookup a moment later asks nothing fresher.
  const int64_t now = m_openedNs;
  if (slot.state == State::kRead && (m_cache == nullptr || std::max<int64_t>(now - slot.readNs, 0) <= maxAgeNs)) {
    return &m_entries[index];
  }
  ProcessListEntry& entry = m_entries[index];
  if (m_cache != nullptr) {
    int64_t readNs = 0;
    if (const ProcessListEntry* cached = m_cache->Find(entry.pid, slot.inode, now, maxAgeNs, &readNs)) {
      entry = *cached;
      slot.state = State::kRead;
      slot.readNs = readNs;
      return &entry;
    }
    // The same process seen recently: only its name must be new (an exec
    // changes it); its parent and thread count may be as old as those of an
    // entry a walk passes over. The stat file costs the kernel far more.
    const ProcessListEntry* known =
        maxAgeNs < ProcessEntryCache::kPassedOverAgeNs
            ? m_cache->Find(entry.pid, slot.inode, now, ProcessEntryCache::kPassedOverAgeNs, &readNs)
            : nullptr;
    std::string name;
    if (known != nullptr && m_reader != nullptr && ReadExecutableName(*m_reader, entry.pid, &name)) {
      entry = *known;
      entry.name = std::move(name);
      slot.state = State::kRead;
      slot.readNs = now;
      m_cache->Rename(entry.pid, entry.name, now);
      return &entry;
    }
  }
  if (m_reader == nullptr || !ReadEntry(*m_reader, entry.pid, &entry)) {
    slot.state = State::kGone;
    if (m_cache != nullptr) m_cache->Erase(entry.pid);
    return nullptr;
  }
  slot.state = State::kRead;
  slot.readNs = now;
  if (m_cache != nullptr) m_cache->Store(entry, slot.inode, now);
  return &entry;
}

}  // namespace platform
