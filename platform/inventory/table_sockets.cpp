/*
 * Serves the snapshot command with socket tables, their owners, the owners' names and the sockets
 * of other network namespaces, mostly through the one reader session the process shares.
 * KeepingTables switches keeping on for its lifetime, and TableSocketsOf lends pointers into what
 * is kept. OwnersOf notes in OwnerAnswers how it got its answer, and Naming picks its process
 * listing by that note, so OwnersOf has to run first with the same object.
 */
#include "platform/inventory/table_sockets.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <utility>

#include "platform/linux/ipv4_endpoint.h"
#include "platform/linux/kept_tables.h"
#include "platform/linux/network_namespaces.h"
#include "platform/linux/owner_cache.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/table_naming.h"
#include "platform/linux/tcp_state_map.h"

namespace platform::inventory {

KeepingTables::KeepingTables(bool counters) {
  KeptTables& kept = ReaderSession::Get().Kept();
  kept.SetKeeping(true);
  kept.SetCounting(counters);
}

// Switches keeping off whatever it was before, so two of these must not overlap: the first to end
// would stop it for the other. Counting stays as last set.
KeepingTables::~KeepingTables() { ReaderSession::Get().Kept().SetKeeping(false); }

// Copies nothing: the pointers lead into the session's own table and are good only as long as it
// holds that table. On false, sockets is untouched.
bool TableSocketsOf(bool tcp, TableSockets* sockets) {
  const KeptTables::Table* table =
      ReaderSession::Get().Kept().Of(tcp ? EndpointProtocol::kTcp : EndpointProtocol::kUdp);
  if (table == nullptr) return false;
  sockets->families[0] = &table->sockets.families[0];
  sockets->families[1] = &table->sockets.families[1];
  sockets->rowInodes = &table->rowInodes;
  // One family read from text is enough to make this false for both.
  sockets->v6onlyKnown = !table->sockets.fromText[0] && !table->sockets.fromText[1];
  return true;
}

void ForgetTables() { ReaderSession::Get().Kept().Forget(); }

// Writes local and remote only when the entry has an IPv4 form; for kIpv6 they keep their old
// values. An AF_INET6 entry that has one is kDualStack when its local address is unspecified (::),
// otherwise kMapped, as with ::ffff:10.0.0.1.
Face FaceOf(const SocketEntry& entry, bool v6onlyKnown, std::array<uint8_t, 4>* local, std::array<uint8_t, 4>* remote) {
  Ipv4Endpoint ipv4;
  if (!ToIpv4Endpoint(entry, v6onlyKnown, &ipv4)) return Face::kIpv6;
  *local = ipv4.localAddr;
  *remote = ipv4.remoteAddr;
  if (entry.family == AF_INET) return Face::kIpv4;
  return IsUnspecified(entry.localAddr) ? Face::kDualStack : Face::kMapped;
}

std::string Ipv6AddressText(const std::array<uint8_t, 16>& address) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, address.data(), text, sizeof text) ? text : "";
}

uint32_t TableState(const SocketEntry& entry) { return TableTcpState(entry.state); }

// Asks the helper first and searches only when it gives no answer. The flags are set but never
// cleared here and the names add up, so one answers object can gather the TCP and the UDP call.
std::vector<uint32_t> OwnersOf(bool tcp, const std::vector<uint64_t>& inodes, OwnerAnswers* answers) {
  OwnerCache& cache = ReaderSession::Get().Owners();
  const size_t protocol = tcp ? 0 : 1;  // the helper's slot, and the table's
  std::vector<uint32_t> owners;
  if (cache.Helper().ResolveOwners(inodes, protocol, &owners)) {
    answers->helperAnswered = true;
    for (const auto& named : cache.Helper().LastNames()) answers->helperNames.insert(named);
    return owners;
  }
  answers->searched = true;
  // A slot of their own, so that the tables' next requests don't take the
  // sockets they lack for gone.
  return cache.Owners().ResolveOwners(inodes, SocketOwnerResolver::kBeyondTables + protocol);
}

struct Naming::Open {
  // Weak, so that this handle doesn't keep the naming alive once the session has let go of it.
  std::weak_ptr<TableNaming> naming;
};

Naming::Naming(std::vector<uint32_t> pids, const OwnerAnswers& answers) : m_open(std::make_unique<Open>()) {
  ReaderSession& session = ReaderSession::Get();
  NamingProcesses processes;
  // Comes before the search: if the helper answered for one protocol and the other was searched,
  // the helper's names are used.
  if (answers.helperAnswered) {
    // With the helper's answer, the processes are listed now and those it
    // named take its names (this user may not see them), as for a table.
    processes.listed = session.Reader().ListProcesses(&processes.listing);
    if (processes.listed) AddNamedProcesses(answers.helperNames, &processes.listing);
    processes.names = answers.helperNames;
  } else if (answers.searched && session.Owners().Owners().Listed()) {
    // The listing the owner search took last; without one the first lookup
    // lists the processes itself.
    const SocketOwnerResolver& owners = session.Owners().Owners();
    processes.listed = true;
    processes.listing = owners.Processes();
    processes.kernelThreads = owners.KernelThreads();
  }
  m_open->naming = session.OpenNaming(std::move(pids), std::move(processes));
}

Naming::~Naming() { ReaderSession::Get().EndNaming(m_open->naming); }

// For pid 42 this reads the link 42/exe, relative to the reader's root.
bool ReadExecutable(uint32_t pid, std::string* path) {
  return ReaderSession::Get().Reader().ReadLink(std::to_string(pid) + "/exe", path);
}

uint64_t OwnNamespace() { return platform::OwnNamespace(ReaderSession::Get().Reader()); }

bool CanEnterNamespaces() { return HasSysAdmin(ReaderSession::Get().Reader()); }

std::map<uint64_t, std::string> NamedNamespaces(std::vector<std::string>* skipped) {
  return platform::NamedNamespaces("/run/netns", skipped);
}

// A namespace that can't be read still gets its entry, so check error before taking empty lists to
// mean no sockets.
std::vector<NamespaceSockets> ReadOtherNamespaces(const std::map<uint64_t, std::string>& named, uint64_t own,
                                                  bool counters) {
  std::vector<NamespaceSockets> read;
  for (const NetworkNamespace& ns : FindNamespaces(ReaderSession::Get().Reader(), named)) {
    if (ns.inode == own) continue;
    // The outer namespace's type of the same name, filled by the read; its lists are then moved
    // into the one handed out.
    platform::NamespaceSockets sockets;
    NamespaceSockets one;
    one.inode = ns.inode;
    one.path = ns.path;
    one.error = ReadNamespaceSockets(ns, &sockets, counters ? DumpDetail::kTcpCounters : DumpDetail::kPlain);
    one.tcp = std::move(sockets.tcp);
    one.udp = std::move(sockets.udp);
    read.push_back(std::move(one));
  }
  return read;
}

}  // namespace platform::inventory
