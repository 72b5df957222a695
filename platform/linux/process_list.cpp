#include "platform/linux/process_list.h"

#include <algorithm>

#include "platform/linux/kernel_reader.h"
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

}  // namespace

std::shared_ptr<const ProcessList> ProcessList::Read(const KernelReader& reader) {
  std::vector<std::string> names;
  if (!reader.ListDir("", &names)) return nullptr;
  std::vector<uint32_t> pids;
  for (const std::string& name : names) {
    uint32_t pid = 0;
    if (ParsePid(name, &pid)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  std::vector<ProcessListEntry> entries;
  entries.reserve(pids.size());
  for (uint32_t pid : pids) {
    ProcessListEntry entry;
    if (ReadEntry(reader, pid, &entry)) entries.push_back(std::move(entry));
  }
  return std::make_shared<const ProcessList>(std::move(entries));
}

}  // namespace platform
