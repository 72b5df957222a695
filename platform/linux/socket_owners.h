// Names the process that holds each socket, from the socket links in
// /proc/<pid>/fd. Every lookup scans afresh; an owner cache between refreshes
// would sit behind Resolve, keyed by inode and checked against the holder's
// pid and process start time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

class KernelReader;

class SocketOwnerResolver {
 public:
  explicit SocketOwnerResolver(const KernelReader& reader);

  // The owner of every inode asked for: the lowest pid among the processes
  // holding it. Inodes without a readable holder, and inode 0 (TIME_WAIT,
  // connections not yet accepted), are absent from the result, as owner 0.
  std::unordered_map<uint64_t, uint32_t> Resolve(const std::vector<uint64_t>& inodes) const;

 private:
  std::vector<uint32_t> ProcessIds() const;
  const KernelReader& m_reader;
};

// The inode of a "socket:[N]" link target, or 0 for any other target.
uint64_t SocketInodeFromLink(const std::string& target);

}  // namespace platform
