#include "helper/owner_service.h"

#include <string>
#include <unordered_set>

#include "platform/linux/process_files.h"

namespace helper {
namespace {

// The name the window shows for a process: its executable's base name, else
// the kernel's command name. The stat file is read last, so a process that
// ended before it is not named at all.
bool ReadProcessName(const platform::KernelReader& reader, uint32_t pid, std::string* name) {
  const bool named = platform::ReadExecutableName(reader, pid, name) || platform::ReadCommandName(reader, pid, name);
  platform::ProcStat stat;
  if (!platform::ReadProcStat(reader, pid, &stat)) return false;
  if (!named) *name = std::move(stat.command);
  return true;
}

}  // namespace

OwnerService::OwnerService(const platform::KernelReader& reader) : m_reader(reader), m_owners(reader) {}

platform::ownerwire::Reply OwnerService::Answer(platform::ownerwire::Protocol protocol,
                                                const std::vector<uint64_t>& inodes) {
  platform::ownerwire::Reply reply;
  reply.owners = m_owners.ResolveOwners(inodes, static_cast<size_t>(protocol));
  std::unordered_set<uint32_t> named;
  for (uint32_t pid : reply.owners) {
    if (pid == 0 || !named.insert(pid).second) continue;
    platform::ownerwire::OwnerName owner{pid, {}};
    if (ReadProcessName(m_reader, pid, &owner.name)) reply.names.push_back(std::move(owner));
  }
  return reply;
}

}  // namespace helper
