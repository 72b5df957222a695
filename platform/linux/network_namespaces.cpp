/*
 * Finds network namespaces through named files and through processes, and reads the sockets of
 * one. A namespace is known by its inode number, so several paths to the same one collapse into a
 * single map entry. The names from NamedNamespaces become paths in FindNamespaces, which completes
 * them from the process list; ReadNamespaceSockets opens such a path and enters the namespace on a
 * thread of its own.
 */
#include "platform/linux/network_namespaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/linux/decimal_text.h"
#include "platform/linux/socket_dump.h"

namespace platform {
namespace {

constexpr int kCapSysAdmin = 21;
constexpr long kNsfsMagic = 0x6e736673;

// Gives dump failures the same errno form as those of open and setns, so ReadNamespaceSockets can
// return either; 0 stays success.
int ErrnoOf(GatherStatus status) {
  switch (status) {
    case GatherStatus::kOk:
      return 0;
    case GatherStatus::kUnavailable:
      return EPROTONOSUPPORT;
    case GatherStatus::kInterrupted:
      return EINTR;
    case GatherStatus::kFailed:
      return EPROTO;
  }
  return EPROTO;
}

// Whether the file opens a network namespace (its inode in *inode); else
// *why says why not, and is empty when the file is gone. Only a regular
// file is opened: a namespace shows as one, and opening a device or a FIFO
// could block or act.
bool OpensNetworkNamespace(const std::string& path, uint64_t* inode, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = errno == ENOENT ? "" : std::strerror(errno);
    return false;
  }
  *why = "not a network namespace";
  if (!S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // From here on the checks go through the open descriptor, so the file system, the type and the
  // inode number all belong to one file, even if the path is replaced meanwhile.
  struct statfs fs;
  // A name whose namespace is gone is a plain file, no longer nsfs.
  const bool net = ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kNsfsMagic &&
                   ::ioctl(fd, NS_GET_NSTYPE) == CLONE_NEWNET && ::fstat(fd, &st) == 0;
  ::close(fd);
  *inode = static_cast<uint64_t>(st.st_ino);
  return net;
}

}  // namespace

uint64_t NamespaceInodeFromLink(const std::string& target) {
  static const std::string kPrefix = "net:[";
  // At least one character must stand between the brackets, so "net:[]" gives 0. Of the 16
  // characters of "net:[4026531840]", the 10 after the prefix are parsed.
  if (target.size() <= kPrefix.size() + 1 || target.compare(0, kPrefix.size(), kPrefix) != 0 || target.back() != ']') {
    return 0;
  }
  uint64_t inode = 0;
  if (!ParseDecimal64(std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1), &inode)) {
    return 0;
  }
  return inode;
}

uint64_t OwnNamespace(const KernelReader& reader) {
  std::string target;
  return reader.ReadLink("self/ns/net", &target) ? NamespaceInodeFromLink(target) : 0;
}

std::map<uint64_t, std::string> NamedNamespaces(const std::string& runNetns, std::vector<std::string>* skipped) {
  std::map<uint64_t, std::string> named;
  DIR* dir = ::opendir(runNetns.c_str());
  if (dir == nullptr) return named;
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  // The set yields names in sorted order and emplace keeps the first, so of two names "a" and "b"
  // for one namespace "a" wins, whatever order readdir gave.
  for (const std::string& name : names) {
    std::string path = runNetns;
    path.append("/").append(name);
    uint64_t inode = 0;
    std::string why;
    if (OpensNetworkNamespace(path, &inode, &why)) {
      named.emplace(inode, name);
    } else if (skipped != nullptr && !why.empty()) {
      skipped->push_back(path.append(": ").append(why));
    }
  }
  return named;
}

std::vector<NetworkNamespace> FindNamespaces(const KernelReader& reader, const std::map<uint64_t, std::string>& named,
                                             const std::string& procRoot, const std::string& runNetns) {
  std::map<uint64_t, std::string> paths;
  // Named paths go in first and emplace replaces nothing, so a process's path serves only a
  // namespace without a name; among processes the lowest pid wins.
  for (const auto& [inode, name] : named) paths.emplace(inode, std::string(runNetns).append("/").append(name));
  std::vector<ProcessDirEntry> processes;
  if (reader.ListProcesses(&processes)) {
    for (const ProcessDirEntry& process : processes) {
      std::string target;
      const std::string link = std::to_string(process.pid) + "/ns/net";
      // The process may have ended since it was listed, or its link may not be readable for this
      // user; the others still count.
      if (!reader.ReadLink(link, &target)) continue;
      const uint64_t inode = NamespaceInodeFromLink(target);
      if (inode != 0) paths.emplace(inode, std::string(procRoot).append("/").append(link));
    }
  }
  std::vector<NetworkNamespace> namespaces;
  namespaces.reserve(paths.size());
  for (const auto& [inode, path] : paths) namespaces.push_back(NetworkNamespace{inode, path});
  return namespaces;
}

bool HasSysAdmin(const KernelReader& reader) {
  std::string status;
  if (!reader.ReadFile("self/status", &status)) return false;
  const size_t at = status.find("\nCapEff:");
  if (at == std::string::npos) return false;
  // The 8 passes the newline and "CapEff:", and strtoull skips the blank after them. The mask is
  // hexadecimal: 200000 has just bit 21 set and gives true.
  const char* digits = status.c_str() + at + 8;
  char* end = nullptr;
  const unsigned long long caps = std::strtoull(digits, &end, 16);
  return end != digits && ((caps >> kCapSysAdmin) & 1) != 0;
}

int ReadNamespaceSockets(const NetworkNamespace& ns, NamespaceSockets* sockets, DumpDetail detail) {
  const int fd = ::open(ns.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  // setns moves only the calling thread; this one ends with the reads, so
  // nothing else ever runs in the other namespace.
  std::thread reader([&] {
    if (::setns(fd, CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    ProcKernelReader kernel;
    // A socket belongs to the namespace its creating thread is in, so both dumps must follow setns
    // on this thread. UDP is read only after TCP succeeded; on an error *sockets may be partly
    // filled.
    error = ErrnoOf(DumpSockets(kernel, EndpointProtocol::kTcp, &sockets->tcp, detail));
    if (error == 0) error = ErrnoOf(DumpSockets(kernel, EndpointProtocol::kUdp, &sockets->udp));
  });
  // The thread uses fd, error and sockets by reference, so it must have ended before the
  // descriptor is closed and error is returned.
  reader.join();
  ::close(fd);
  return error;
}

}  // namespace platform
