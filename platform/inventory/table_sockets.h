// What the layer tells a command that shows more of each endpoint than the
// tables do (portlens-snapshot): the sockets each table was made from, the
// owners of sockets no table holds, and the machine's other network
// namespaces. All of it comes through the layer's one reader, owner search
// and owner helper, the ones the tables use; nothing is read twice.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/types/socket_entry.h"

namespace platform::inventory {

// While one lives, each endpoint table handed out keeps the sockets it was
// made from, until the next table of its kind or ForgetTables. With
// counters, the TCP dump a table is made from asks for each socket's traffic
// counters too (SocketEntry::counters); the window's tables never do.
class KeepingTables {
 public:
  explicit KeepingTables(bool counters = false);
  ~KeepingTables();
  KeepingTables(const KeepingTables&) = delete;
  KeepingTables& operator=(const KeepingTables&) = delete;
};

struct TableSockets {
  // IPv4 sockets and IPv6 ones, each in kernel order.
  const std::vector<SocketEntry>* families[2] = {};
  // The socket inode of each table row, in row order.
  const std::vector<uint64_t>* rowInodes = nullptr;
  bool v6onlyKnown = true;  // false when read from /proc/net text
};
// The last table of the protocol kept since ForgetTables; false when none.
bool TableSocketsOf(bool tcp, TableSockets* sockets);
void ForgetTables();

// How a socket shows in the IPv4 tables.
enum class Face {
  kIpv4,       // an IPv4 socket
  kMapped,     // IPv6 on an IPv4-mapped address: shown as IPv4
  kDualStack,  // IPv6 on :: taking IPv4 too: shown as 0.0.0.0
  kIpv6,       // not shown
};
// With its IPv4 addresses (network byte order) when it shows.
Face FaceOf(const SocketEntry& entry, bool v6onlyKnown, std::array<uint8_t, 4>* local, std::array<uint8_t, 4>* remote);
// An IPv6 address (network byte order) in the RFC 5952 form the C library
// writes; the IPv4 tables have no text for one.
std::string Ipv6AddressText(const std::array<uint8_t, 16>& address);
// The TCP state number a table row of the socket gets.
uint32_t TableState(const SocketEntry& entry);

// What named the owners of the sockets no table holds, this tick.
struct OwnerAnswers {
  bool searched = false;  // the layer's own owner search
  bool helperAnswered = false;
  std::unordered_map<uint32_t, std::string> helperNames;  // what the helper told
};
// Their owners, in the order asked (0: none), from the owner helper where a
// table's would come from it, else from the owner search; *answers adds
// what answered.
std::vector<uint32_t> OwnersOf(bool tcp, const std::vector<uint64_t>& inodes, OwnerAnswers* answers);

// While one lives, process-name lookups for the given pids, made in that
// order, share one process list as a table's lookups do, among the
// processes the answers found the owners among.
class Naming {
 public:
  Naming(std::vector<uint32_t> pids, const OwnerAnswers& answers);
  ~Naming();
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;

 private:
  struct Open;
  std::unique_ptr<Open> m_open;
};

// The target of /proc/<pid>/exe.
bool ReadExecutable(uint32_t pid, std::string* path);

// The inode of the reader's own network namespace; 0 when unreadable.
uint64_t OwnNamespace();
// Whether entering another namespace is allowed (CAP_SYS_ADMIN).
bool CanEnterNamespaces();
// Namespace inode -> its name under /run/netns; an entry that is no
// network namespace, or can't be opened, is left out with a line in
// *skipped.
std::map<uint64_t, std::string> NamedNamespaces(std::vector<std::string>* skipped = nullptr);

struct NamespaceSockets {
  uint64_t inode = 0;
  std::string path;  // the file it was entered by
  int error = 0;     // 0, or the errno value that kept it from being read
  std::vector<SocketEntry> tcp;
  std::vector<SocketEntry> udp;
};
// Every network namespace with a process in it or a name, but the own one,
// ordered by inode, each read from inside; with counters, as KeepingTables.
std::vector<NamespaceSockets> ReadOtherNamespaces(const std::map<uint64_t, std::string>& named, uint64_t own,
                                                  bool counters = false);

}  // namespace platform::inventory
