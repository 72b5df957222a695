/*
 * Answers the layer's kernel queries from two maps, processes with their descriptors and sockets
 * by inode. Descriptors tie the two together: a socket exists while a process holds it, and its
 * owner is worked out from the holders on each call. The /proc readers share Find to resolve the
 * pid in a path, and the socket dump and the one-pass list read the same maps, so all of them
 * describe one state of the machine.
 */
#include "owner_model.h"

#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>

#include "sock_diag_builder.h"

namespace owner_model {

// Unlike Owner, this counts holders whose descriptors can't be read: their sockets are still in
// the dump, but with owner 0.
bool Machine::Alive(uint64_t inode) const {
  for (const auto& [pid, process] : processes) {
    for (const auto& [fd, held] : process.fds) {
      if (held == inode) return true;
    }
  }
  return false;
}

uint32_t Machine::Owner(uint64_t inode) const {
  for (const auto& [pid, process] : processes) {  // ascending pid
    if (!process.readable) continue;
    for (const auto& [fd, held] : process.fds) {
      if (held == inode) return pid;
    }
  }
  return 0;
}

std::string Machine::Name(uint32_t pid) const {
  auto it = processes.find(pid);
  return it == processes.end() ? "Unknown" : it->second.name;
}

void Machine::CollectClosed() {
  for (auto it = sockets.begin(); it != sockets.end();) {
    // Erasing returns the iterator after the removed socket; the old one can't be advanced any
    // more.
    it = Alive(it->first) ? std::next(it) : sockets.erase(it);
  }
}

// For "101/fd/3" the result is process 101 and rest is "fd/3". On failure rest is left as it was.
const Process* Machine::Find(const std::string& path, std::string* rest) const {
  size_t slash = path.find('/');
  if (slash == std::string::npos || slash == 0) return nullptr;
  uint32_t pid = 0;
  for (size_t i = 0; i < slash; ++i) {
    if (path[i] < '0' || path[i] > '9') return nullptr;
    pid = pid * 10 + static_cast<uint32_t>(path[i] - '0');
  }
  auto it = processes.find(pid);
  if (it == processes.end()) return nullptr;
  *rest = path.substr(slash + 1);
  return &it->second;
}

bool Machine::ReadFile(const std::string& path, std::string* contents) const {
  std::string rest;
  const Process* process = Find(path, &rest);
  if (process == nullptr) return false;
  const std::string pid = path.substr(0, path.find('/'));
  // Served for unreadable processes too, as /proc keeps stat and comm open to everyone. The
  // directory inode also fills field 22, the start time, so a reused pid shows a different one.
  if (rest == "stat") {
    *contents = pid + " (" + process->name + ") S " + std::to_string(process->ppid) +
                " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(process->dirInode) + " 0 0\n";
    return true;
  }
  if (rest == "comm") {
    *contents = process->name + "\n";
    return true;
  }
  return false;
}

bool Machine::ReadLink(const std::string& path, std::string* target) const {
  std::string rest;
  const Process* process = Find(path, &rest);
  if (process == nullptr || !process->readable) return false;
  if (rest == "exe") {
    // Counts successful reads only. The conversion stops at the slash, so "101/exe" counts for
    // 101.
    ++exeReads[static_cast<uint32_t>(std::stoul(path))];
    *target = "/usr/bin/" + process->name;
    return true;
  }
  if (rest.compare(0, 3, "fd/") != 0) return false;
  auto fd = process->fds.find(static_cast<uint32_t>(std::stoul(rest.substr(3))));
  if (fd == process->fds.end()) return false;
  *target = fd->second == 0 ? "pipe:[7]" : "socket:[" + std::to_string(fd->second) + "]";
  return true;
}

bool Machine::ListDir(const std::string& path, std::vector<std::string>* names) const {
  names->clear();
  if (path.empty() || path == ".") {
    for (const auto& entry : processes) names->push_back(std::to_string(entry.first));
    return true;
  }
  std::string rest;
  const Process* process = Find(path, &rest);
  if (process == nullptr || rest != "fd" || !process->readable) return false;
  for (const auto& entry : process->fds) names->push_back(std::to_string(entry.first));
  return true;
}

bool Machine::ListProcesses(std::vector<platform::ProcessDirEntry>* listed) const {
  listed->clear();
  for (const auto& [pid, process] : processes) listed->push_back({pid, process.dirInode});
  return true;
}

int Machine::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  if (family != AF_INET && family != AF_INET6) return EOPNOTSUPP;
  // Must come before the sockets are gathered, so that this dump already shows what the callback
  // changed.
  if (beforeDump) beforeDump(protocol);
  endpoint_test::SockDiagBuilder reply;
  // All model sockets are IPv4, so an IPv6 request gets a reply with just the end marker.
  if (family == AF_INET) {
    for (const auto& [inode, socket] : sockets) {
      if (socket.tcp != (protocol == IPPROTO_TCP) || !Alive(inode)) continue;
      reply.Socket(
          endpoint_test::Entry(socket.tcp ? TCP_LISTEN : TCP_CLOSE, "127.0.0.1", socket.port, "0.0.0.0", 0, inode));
    }
  }
  reply.Done();
  bytes(reinterpret_cast<const uint8_t*>(reply.Bytes().data()), reply.Bytes().size());
  return 0;
}

bool Machine::ReadAllDescriptorSockets(std::vector<platform::HeldDescriptor>* descriptors) const {
  descriptors->clear();
  if (!onePass) return false;
  for (const auto& [pid, process] : processes) {
    // Leaves out the processes that Owner skips, so both ways of finding owners agree.
    if (!process.readable) continue;
    for (const auto& [fd, inode] : process.fds) descriptors->push_back(platform::HeldDescriptor{pid, fd, inode});
  }
  return true;
}

}  // namespace owner_model
