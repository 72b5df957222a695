#include "platform/linux/socket_owners.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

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

std::unordered_map<uint64_t, uint32_t> SocketOwnerResolver::Resolve(const std::vector<uint64_t>& inodes) const {
  std::unordered_map<uint64_t, uint32_t> owners;
  std::unordered_set<uint64_t> wanted;
  for (uint64_t inode : inodes) {
    if (inode != 0) wanted.insert(inode);
  }
  if (wanted.empty()) return owners;

  // Lowest pid first, so the first holder found is the owner and the scan can
  // stop once every socket has one.
  std::vector<std::string> fds;
  std::string target;
  for (uint32_t pid : ProcessIds()) {
    const std::string dir = std::to_string(pid) + "/fd";
    if (!m_reader.ListDir(dir, &fds)) continue;  // gone, or not ours to read
    for (const std::string& fd : fds) {
      if (!m_reader.ReadLink(dir + "/" + fd, &target)) continue;
      uint64_t inode = SocketInodeFromLink(target);
      if (inode != 0 && wanted.count(inode) != 0) owners.emplace(inode, pid);
    }
    if (owners.size() == wanted.size()) break;
  }
  return owners;
}

}  // namespace platform
