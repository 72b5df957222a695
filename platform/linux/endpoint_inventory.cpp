#include "platform/linux/endpoint_inventory.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/linux/endpoint_tap.h"
#include "platform/linux/network_namespaces.h"
#include "platform/linux/owner_cache.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/table_naming.h"
#include "platform/linux/tcp_state_map.h"

namespace platform {
namespace {

// How a socket shows in the IPv4 tables.
enum class Face {
  kIpv4,       // an IPv4 socket
  kMapped,     // IPv6 on an IPv4-mapped address: shown as IPv4
  kDualStack,  // IPv6 on :: taking IPv4 too: shown as 0.0.0.0
  kIpv6,       // not shown
};

Face FaceOf(const SocketEntry& entry, bool v6onlyKnown, Ipv4Endpoint* ipv4) {
  if (!ToIpv4Endpoint(entry, v6onlyKnown, ipv4)) return Face::kIpv6;
  if (entry.family == AF_INET) return Face::kIpv4;
  return IsUnspecified(entry.localAddr) ? Face::kDualStack : Face::kMapped;
}

// Dotted decimal, or the RFC 5952 form as the C library writes it.
template <size_t N>
std::string AddressText(const std::array<uint8_t, N>& addr) {
  static_assert(N == 4 || N == 16, "an IPv4 or IPv6 address");
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(N == 4 ? AF_INET : AF_INET6, addr.data(), text, sizeof text) ? text : "";
}

// A record in the family its addresses have. texts false leaves the address
// texts empty, for a record that takes its texts from a window row.
template <typename Socket, size_t N>
EndpointRecord Record(bool tcp, const Socket& socket, const std::array<uint8_t, N>& local,
                      const std::array<uint8_t, N>& remote, uint8_t linuxState, bool texts) {
  // The pid and netns keep their defaults here; the callers fill them in.
  EndpointRecord record;
  record.tcp = tcp;
  record.family = N == 4 ? 4 : 6;
  if (texts) record.localAddress = AddressText(local);
  record.localPort = socket.localPort;
  if (texts) record.remoteAddress = AddressText(remote);
  record.remotePort = socket.remotePort;
  record.tableState = tcp ? TableTcpState(linuxState) : 0;
  record.inode = socket.inode;
  return record;
}

EndpointRecord FromIpv4(bool tcp, const Ipv4Endpoint& endpoint, bool texts = true) {
  return Record(tcp, endpoint, endpoint.localAddr, endpoint.remoteAddr, endpoint.linuxState, texts);
}

EndpointRecord FromIpv6(bool tcp, const SocketEntry& entry) {
  EndpointRecord record = Record(tcp, entry, entry.localAddr, entry.remoteAddr, entry.state, true);
  record.uid = entry.uid;
  return record;
}

// Together with WantsIpv6 this gives a socket at most one record per view. A dual-stack socket on
// :: is an IPv4 record under kIpv4, but an IPv6 one under kIpv6 and kAll.
bool WantsIpv4(FamilyView view, Face face) {
  switch (view) {
    case FamilyView::kIpv4:
      return face != Face::kIpv6;
    case FamilyView::kIpv6:
      return false;
    case FamilyView::kAll:
      return face == Face::kIpv4 || face == Face::kMapped;
  }
  return false;
}

bool WantsIpv6(FamilyView view, Face face) {
  return view != FamilyView::kIpv4 && (face == Face::kDualStack || face == Face::kIpv6);
}

// The records of one namespace's sockets that have no window row, in
// kernel order; all of them need an owner.
void AddSockets(bool tcp, const std::vector<SocketEntry>& sockets, FamilyView view, uint64_t netns,
                std::vector<EndpointRecord>* records, std::vector<size_t>* unowned) {
  for (const SocketEntry& entry : sockets) {
    Ipv4Endpoint ipv4;
    const Face face = FaceOf(entry, true, &ipv4);
    EndpointRecord record;
    if (WantsIpv4(view, face)) {
      record = FromIpv4(tcp, ipv4);
      record.uid = entry.uid;
    } else if (WantsIpv6(view, face)) {
      record = FromIpv6(tcp, entry);
    } else {
      continue;
    }
    record.dualStack = face == Face::kDualStack;
    record.netns = netns;
    // The size before the push is the index the record is about to get. An index stays valid when
    // the vector grows, where a pointer would not.
    unowned->push_back(records->size());
    records->push_back(std::move(record));
  }
}

}  // namespace

EndpointInventory::EndpointInventory(bool recording, bool allNamespaces, std::string helperProgram,
                                     HelperOwners::Choice helperWanted)
    : m_allNamespaces(allNamespaces) {
  ReaderSession& state = ReaderSession::Get();
  m_tap = std::make_shared<EndpointTap>(state.SharedReader());
  m_tap->SetRecording(recording);
  state.SetReader(m_tap);
  state.SetTableObserver(m_tap.get());
  m_owners = std::make_unique<SocketOwnerResolver>(*m_tap);
  m_helper = std::make_unique<HelperOwners>(*m_tap, std::move(helperProgram), helperWanted);
  m_ownNamespace = OwnNamespace(*m_tap);
  m_named = NamedNamespaces();
}

// The helper and the owner search were built on the tap, so they go before the session gets the
// inner reader back.
EndpointInventory::~EndpointInventory() {
  m_helper.reset();
  m_owners.reset();
  // The layer's caches were made through the tap; they start again, and the
  // tap sees no more tables.
  ReaderSession::Get().SetReader(std::const_pointer_cast<KernelReader>(m_tap->Inner()));
}

InventoryStatus EndpointInventory::Check(std::string* error) const {
  if (m_allNamespaces && !HasSysAdmin(*m_tap)) {
    *error = "--all-netns needs CAP_SYS_ADMIN to enter other network namespaces (run as root)";
    return InventoryStatus::kNoPrivilege;
  }
  return InventoryStatus::kOk;
}

// Has to run before the tables refresh: Collect depends on what the tap records during the
// refresh, and clearing afterwards would lose it. The flags and names go too, so that Naming can't
// use an earlier tick's answers.
void EndpointInventory::BeginTick() {
  m_tap->Clear();
  m_ownersAsked = false;
  m_helperAnswered = false;
  m_helperNames.clear();
}

void EndpointInventory::AddOwnNamespace(bool tcp, FamilyView view, std::vector<EndpointRecord>* records,
                                        std::vector<size_t>* unowned) {
  const EndpointProtocol protocol = tcp ? EndpointProtocol::kTcp : EndpointProtocol::kUdp;
  // Collect has already checked that this table exists and that its sockets can be had, for both
  // protocols, so neither result is tested here.
  const std::vector<Ipv4Endpoint>& table = *m_tap->TableOf(protocol);
  EndpointTap::Sockets sockets;
  m_tap->SocketsOf(protocol, &sockets);
  // The sockets by inode, for the table's rows to find theirs.
  std::vector<std::pair<uint64_t, const SocketEntry*>> byInode;
  byInode.reserve(sockets.Size());
  sockets.ForEach([&byInode](const SocketEntry& entry) {
    // Inode 0 identifies no socket and several sockets may share it, so it must not join a row to
    // one.
    if (entry.inode != 0) byInode.emplace_back(entry.inode, &entry);
  });
  // Stable: of a socket listed twice, the first one counts.
  auto byFirst = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(byInode.begin(), byInode.end(), byFirst);
  auto socketOf = [&](uint64_t inode) -> const SocketEntry* {
    // The comparison reads only the inode, so the null in the key is never looked at. Entries
    // (7,a), (9,b), (7,c) sort to (7,a), (7,c), (9,b): inode 7 finds a, while 8 lands on 9 and
    // gives null.
    auto it = std::lower_bound(byInode.begin(), byInode.end(), std::make_pair(inode, nullptr), byFirst);
    return inode != 0 && it != byInode.end() && it->first == inode ? it->second : nullptr;
  };
  records->reserve(records->size() + (view == FamilyView::kIpv4 ? table.size() : sockets.Size()));
  for (size_t i = 0; i < table.size(); ++i) {
    const Ipv4Endpoint& endpoint = table[i];
    const SocketEntry* entry = socketOf(endpoint.inode);
    Ipv4Endpoint ignored;
    // A row whose socket isn't found, such as one with inode 0, counts as plain IPv4: it stays in
    // the kIpv4 and kAll views, with uid 0 and no dual-stack mark.
    const Face face = entry ? FaceOf(*entry, sockets.v6onlyKnown, &ignored) : Face::kIpv4;
    // Under kAll a dual-stack row is dropped here, because the pass over the IPv6 sockets below
    // adds it as ::.
    if (!WantsIpv4(view, face)) continue;
    // Its texts are the window row's.
    EndpointRecord record = FromIpv4(tcp, endpoint, false);
    record.windowRow = static_cast<int32_t>(i);
    record.windowView = true;
    // The table's owner is final even when it is 0; window rows never join the unowned list.
    record.pid = endpoint.pid;
    record.uid = entry ? entry->uid : 0;
    record.dualStack = face == Face::kDualStack;
    record.netns = m_ownNamespace;
    records->push_back(std::move(record));
  }
  if (view == FamilyView::kIpv4) return;
  // Window rows by inode, sorted, for the dual-stack sockets.
  std::vector<std::pair<uint64_t, int32_t>> rowOf;
  rowOf.reserve(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].inode != 0) rowOf.emplace_back(table[i].inode, static_cast<int32_t>(i));
  }
  std::sort(rowOf.begin(), rowOf.end());  // by inode, then row
  for (const SocketEntry& entry : *sockets.families[1]) {
    if (entry.family != AF_INET6) continue;
    Ipv4Endpoint ignored;
    const Face face = FaceOf(entry, sockets.v6onlyKnown, &ignored);
    if (!WantsIpv6(view, face)) continue;
    EndpointRecord record = FromIpv6(tcp, entry);
    record.dualStack = face == Face::kDualStack;
    record.netns = m_ownNamespace;
    // The first row of the inode, as a lookup by inode finds it.
    auto row = std::lower_bound(rowOf.begin(), rowOf.end(), std::make_pair(entry.inode, INT32_MIN));
    if (entry.inode != 0 && row != rowOf.end() && row->first == entry.inode) {
      // A dual-stack socket: the window lists it as 0.0.0.0 with its owner.
      record.windowRow = row->second;
      record.pid = table[static_cast<size_t>(row->second)].pid;
    } else {
      unowned->push_back(records->size());
    }
    records->push_back(std::move(record));
  }
}

void EndpointInventory::AddOtherNamespaces(FamilyView view, std::vector<EndpointRecord>* records,
                                           std::vector<size_t>* unowned) {
  for (const NetworkNamespace& ns : FindNamespaces(*m_tap, m_named)) {
    if (ns.inode == m_ownNamespace) continue;
    NamespaceSockets sockets;
    const int failure = ReadNamespaceSockets(ns, &sockets);
    // Gone since it was found: its last process ended or its name was removed.
    if (failure == ENOENT || failure == ESRCH) continue;
    // One namespace that can't be read leaves the others' rows as they are.
    if (failure != 0) {
      Skip("network namespace " + std::to_string(ns.inode) + " (" + ns.path + "): " + std::strerror(failure));
      continue;
    }
    AddSockets(false, sockets.udp, view, ns.inode, records, unowned);
    AddSockets(true, sockets.tcp, view, ns.inode, records, unowned);
  }
}

void EndpointInventory::Skip(std::string line) {
  if (m_told.insert(line).second) m_skipped.push_back(std::move(line));
}

std::vector<std::string> EndpointInventory::TakeSkipped() { return std::exchange(m_skipped, {}); }

// Runs one search per protocol, with inodes and positions kept in step. If unowned is {3, 5, 8},
// where 3 is UDP with inode 71, 5 is UDP with inode 0 and 8 is TCP with inode 90, the UDP round
// asks for {71} and writes record 3, the TCP round asks for {90} and writes record 8, and record 5
// keeps pid 0.
void EndpointInventory::ResolveUnowned(const std::vector<size_t>& unowned, std::vector<EndpointRecord>* records) {
  for (bool tcp : {false, true}) {
    std::vector<uint64_t> inodes;
    std::vector<size_t> positions;
    for (size_t position : unowned) {
      const EndpointRecord& record = (*records)[position];
      if (record.tcp != tcp || record.inode == 0) continue;
      inodes.push_back(record.inode);
      positions.push_back(position);
    }
    if (inodes.empty()) continue;
    // The same slot numbers as EndpointSource::Gather uses: 0 for TCP, 1 for UDP.
    const size_t slot = tcp ? 0 : 1;
    std::vector<uint32_t> owners;
    if (m_helper->ResolveOwners(inodes, slot, &owners)) {
      m_helperAnswered = true;
      // Taken before the next round asks the helper again. A pid named in both rounds keeps its
      // first name, as insert doesn't overwrite.
      for (const auto& named : m_helper->LastNames()) m_helperNames.insert(named);
    } else {
      m_ownersAsked = true;
      owners = m_owners->ResolveOwners(inodes, slot);
    }
    for (size_t i = 0; i < positions.size(); ++i) (*records)[positions[i]].pid = owners[i];
  }
}

// Reads each process's link once, however many sockets it holds. A failed read is remembered as an
// empty optional, so it isn't tried again within the call.
void EndpointInventory::ReadExecutables(std::vector<EndpointRecord>* records) const {
  std::unordered_map<uint32_t, std::optional<std::string>> exes;
  for (EndpointRecord& record : *records) {
    if (record.pid == 0) continue;
    auto it = exes.find(record.pid);
    if (it == exes.end()) {
      std::string target;
      std::optional<std::string> exe;
      if (m_tap->ReadLink(std::to_string(record.pid) + "/exe", &target)) exe = std::move(target);
      it = exes.emplace(record.pid, std::move(exe)).first;
    }
    record.exe = it->second;
  }
}

InventoryStatus EndpointInventory::Collect(FamilyView view, std::vector<EndpointRecord>* records, std::string* error) {
  records->clear();
  for (EndpointProtocol protocol : {EndpointProtocol::kUdp, EndpointProtocol::kTcp}) {
    EndpointTap::Sockets sockets;
    if (m_tap->TableOf(protocol) == nullptr || !m_tap->SocketsOf(protocol, &sockets)) {
      *error = "cannot read the kernel's endpoint tables";
      return InventoryStatus::kUnreadable;
    }
  }
  std::vector<size_t> unowned;
  AddOwnNamespace(false, view, records, &unowned);
  AddOwnNamespace(true, view, records, &unowned);
  if (m_allNamespaces) {
    std::vector<std::string> skipped;
    m_named = NamedNamespaces("/run/netns", &skipped);
    for (std::string& line : skipped) Skip(std::move(line));
    AddOtherNamespaces(view, records, &unowned);
  }
  ResolveUnowned(unowned, records);
  ReadExecutables(records);
  for (EndpointRecord& record : *records) {
    auto name = m_named.find(record.netns);
    if (name != m_named.end()) record.netnsName = name->second;
  }
  return InventoryStatus::kOk;
}

void EndpointInventory::ExpectOwnerNames(std::vector<uint32_t> pids) {
  if (TableNaming* naming = ReaderSession::Get().Naming()) naming->Expect(std::move(pids));
}

bool EndpointInventory::HelperNamedLastTable() { return ReaderSession::Get().Owners().Helper().AnsweredLast(); }

EndpointInventory::Naming::Naming(const EndpointInventory& inventory, std::vector<uint32_t> pids) {
  NamingProcesses processes;
  if (inventory.m_helperAnswered) {
    // With the helper's answer, the processes are listed now and those it
    // named take its names (this user may not see them), as for a table.
    processes.listed = inventory.m_tap->ListProcesses(&processes.listing);
    if (processes.listed) AddNamedProcesses(inventory.m_helperNames, &processes.listing);
    processes.names = inventory.m_helperNames;
  } else if (inventory.m_ownersAsked && inventory.m_owners->Listed()) {
    // The listing the owner search took this tick; without one the first
    // lookup lists the processes itself.
    processes.listed = true;
    processes.listing = inventory.m_owners->Processes();
    processes.kernelThreads = inventory.m_owners->KernelThreads();
  }
  m_naming = ReaderSession::Get().OpenNaming(std::move(pids), std::move(processes));
}

EndpointInventory::Naming::~Naming() { ReaderSession::Get().EndNaming(m_naming); }

}  // namespace platform
