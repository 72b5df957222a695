#include "helper/owner_service.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "platform/linux/process_files.h"
#include "platform/linux/socket_dump.h"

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

// The inodes of the protocol's sockets of both families, sorted, each once;
// false when the kernel's list can't be had whole.
bool ListEndpoints(const platform::KernelReader& reader, platform::ownerwire::Protocol protocol,
                   std::vector<uint64_t>* inodes) {
  const auto listed = protocol == platform::ownerwire::Protocol::kUdp ? platform::EndpointProtocol::kUdp
                                                                      : platform::EndpointProtocol::kTcp;
  // Inode 0 is a socket no descriptor can hold (TIME_WAIT, not yet accepted);
  // the dump leaves those out.
  if (platform::DumpSocketInodes(reader, listed, inodes) != platform::GatherStatus::kOk) return false;
  std::sort(inodes->begin(), inodes->end());
  inodes->erase(std::unique(inodes->begin(), inodes->end()), inodes->end());
  return true;
}

}  // namespace

OwnerService::OwnerService(const platform::KernelReader& reader) : m_reader(reader), m_owners(reader) {}

platform::ownerwire::Reply OwnerService::Answer(platform::ownerwire::Protocol protocol,
                                                const std::vector<uint64_t>& inodes) {
  platform::ownerwire::Reply reply;
  reply.owners.assign(inodes.size(), 0);
  // Kept between requests, so that its room is already there.
  std::vector<uint64_t>& endpoints = m_endpoints[protocol == platform::ownerwire::Protocol::kUdp ? 1 : 0];
  if (!ListEndpoints(m_reader, protocol, &endpoints)) return reply;
  std::vector<size_t> at(inodes.size(), endpoints.size());
  bool anyListed = false;
  for (size_t i = 0; i < inodes.size(); ++i) {
    auto found = std::lower_bound(endpoints.begin(), endpoints.end(), inodes[i]);
    if (found == endpoints.end() || *found != inodes[i]) continue;
    at[i] = static_cast<size_t>(found - endpoints.begin());
    anyListed = true;
  }
  if (!anyListed) return reply;
  const std::vector<uint32_t> owners = m_owners.ResolveOwners(endpoints, static_cast<size_t>(protocol));
  std::unordered_set<uint32_t> named;
  for (size_t i = 0; i < inodes.size(); ++i) {
    if (at[i] == endpoints.size()) continue;
    const uint32_t pid = owners[at[i]];
    reply.owners[i] = pid;
    if (pid == 0 || !named.insert(pid).second) continue;
    platform::ownerwire::OwnerName owner{pid, {}};
    if (ReadProcessName(m_reader, pid, &owner.name)) reply.names.push_back(std::move(owner));
  }
  return reply;
}

}  // namespace helper
