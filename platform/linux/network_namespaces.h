// The machine's network namespaces: found through the processes' ns/net
// links and the names under /run/netns, and read from inside, each once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/kernel_reader.h"
#include "platform/linux/socket_entry.h"
#include "platform/linux/whole_dump.h"

namespace platform {

struct NetworkNamespace {
  uint64_t inode = 0;
  std::string path;  // a file that opens it: /run/netns/<name> or /proc/<pid>/ns/net
};

// The inode of a "net:[N]" link target; 0 for anything else.
uint64_t NamespaceInodeFromLink(const std::string& target);
// The inode of the reader's own namespace ("self/ns/net"); 0 when unreadable.
uint64_t OwnNamespace(const KernelReader& reader);
// Namespace inode -> its name under the directory (the first name in
// order when it has several). Empty when there is no such directory. An
// entry that isn't a network namespace (a plain file, a namespace of another
// kind) or can't be opened is left out, with a line saying so in *skipped.
std::map<uint64_t, std::string> NamedNamespaces(const std::string& runNetns = "/run/netns",
                                                std::vector<std::string>* skipped = nullptr);
// Every namespace with a process in it or a name, each once, ordered by inode.
// procRoot is where the reader's tree is mounted, for the paths.
std::vector<NetworkNamespace> FindNamespaces(const KernelReader& reader, const std::map<uint64_t, std::string>& named,
                                             const std::string& procRoot = "/proc",
                                             const std::string& runNetns = "/run/netns");
// Whether the reader's "self/status" grants CAP_SYS_ADMIN, which entering
// another namespace takes.
bool HasSysAdmin(const KernelReader& reader);

struct NamespaceSockets {
  std::vector<SocketEntry> tcp;
  std::vector<SocketEntry> udp;
};
// Reads the TCP and UDP sockets of a namespace from a short-lived thread
// that enters it before it opens its netlink socket; the caller's thread
// stays where it is. 0, or an errno value. With kTcpCounters the TCP
// sockets carry their traffic counters.
int ReadNamespaceSockets(const NetworkNamespace& ns, NamespaceSockets* sockets, DumpDetail detail = DumpDetail::kPlain);

}  // namespace platform
