#include "platform/linux/process_list.h"

#include "platform/linux/kernel_reader.h"
#include "platform/linux/process_files.h"

namespace platform {
namespace {

// The stat file is read last: a process still there after its name was read
// was not replaced half-way, so the name and the figures belong together.
bool ReadEntry(const KernelReader& reader, uint32_t pid, ProcessListEntry* entry, bool kernelThread = false) {
  if (kernelThread) {
    // A kernel thread has no executable, and its comm file holds the
    // command of its stat line unless that line had to escape it.
    ProcStat stat;
    if (ReadProcStat(reader, pid, &stat) && stat.IsKernelThread() && stat.command.find('\\') == std::string::npos) {
      entry->pid = pid;
      entry->ppid = stat.ppid;
      entry->threads = stat.threads;
      entry->name = std::move(stat.command);
      return true;
    }
  }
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

}  // namespace

ProcessList::ProcessList(std::vector<ProcessListEntry> entries)
    : m_entries(std::move(entries)), m_slots(m_entries.size(), Slot{State::kRead, false, 0}) {}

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
                                                         std::unordered_map<uint32_t, std::string> names,
                                                         const std::vector<bool>& kernelThreads) {
  std::vector<ProcessListEntry> entries(processes.size());
  for (size_t i = 0; i < processes.size(); ++i) entries[i].pid = processes[i].pid;
  auto list = std::make_shared<ProcessList>(std::move(entries));
  for (size_t i = 0; i < processes.size(); ++i) {
    list->m_slots[i] = Slot{State::kUnread, i < kernelThreads.size() && kernelThreads[i], processes[i].inode};
  }
  list->m_reader = std::move(reader);
  list->m_names = std::move(names);
  return list;
}

const ProcessListEntry* ProcessList::At(size_t index) const {
  if (index >= m_entries.size()) return nullptr;
  Slot& slot = m_slots[index];
  if (slot.state == State::kRead) return &m_entries[index];
  ProcessListEntry& entry = m_entries[index];
  // A process the helper named was there after the table; this user may not
  // be allowed to read it (hidepid), and then it shows with no figures.
  auto given = m_names.find(entry.pid);
  if (slot.state == State::kGone ||
      ((m_reader == nullptr || !ReadEntry(*m_reader, entry.pid, &entry, slot.kernelThread)) &&
       given == m_names.end())) {
    slot.state = State::kGone;
    return nullptr;
  }
  slot.state = State::kRead;
  if (given != m_names.end()) entry.name = given->second;
  return &entry;
}

}  // namespace platform
