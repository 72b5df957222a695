/*
 * Builds the endpoint list the output formats print, from the window's two tables, the sockets
 * kept behind them and, on request, the sockets of other network namespaces. A tick runs
 * BeginTick, then the caller's table refresh, then Collect. Collect first gathers endpoints and
 * notes in a shared unowned list the positions of those that have no window row, then fills in
 * owners, executables, identities and names. Owner answers and identities last one tick, while the
 * record of lines already told lasts as long as the object.
 */
#include "tools/endpoint_inventory.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "process/process_names.h"
#include "tools/row_texts.h"
#include "tools/table_texts.h"

namespace {

namespace inventory = platform::inventory;
using inventory::Face;

const char kUnreadable[] = "cannot read the kernel's endpoint tables";

uint32_t Ipv4Address(const std::array<uint8_t, 4>& bytes) {
  uint32_t address = 0;
  std::memcpy(&address, bytes.data(), sizeof address);
  return address;
}

// The socket's counters, where its dump asked for them.
void SetCounters(const platform::SocketEntry& entry, SnapshotEndpoint* e) {
  e->bytesSent = entry.counters.bytesSent;
  e->bytesReceived = entry.counters.bytesReceived;
  e->packetsSent = entry.counters.segmentsSent;
  e->packetsReceived = entry.counters.segmentsReceived;
}

// An endpoint of a socket no table row shows, its texts but Process made.
// local and remote: its IPv4 face, or null for its IPv6 form.
SnapshotEndpoint OfSocket(bool tcp, const platform::SocketEntry& entry, const std::array<uint8_t, 4>* local,
                          const std::array<uint8_t, 4>* remote) {
  // The cells stay empty here because they include Process. Whoever sets process later must call
  // SetCells, as AddOwnNamespace and NameUnowned do.
  SnapshotEndpoint e;
  e.tcp = tcp;
  // The family is that of the form shown, not of the socket: an IPv6 socket with the kMapped face
  // is given as 4.
  e.family = local ? 4 : 6;
  e.localAddress = local ? row_texts::AddressText(Ipv4Address(*local)) : inventory::Ipv6AddressText(entry.localAddr);
  e.localPort = entry.localPort;
  if (tcp) {
    e.remoteAddress =
        remote ? row_texts::AddressText(Ipv4Address(*remote)) : inventory::Ipv6AddressText(entry.remoteAddr);
    e.remotePort = entry.remotePort;
  }
  // UDP has no table state to look up, so 0 just fills the place.
  e.status = row_texts::StatusText(tcp, tcp ? inventory::TableState(entry) : 0);
  e.uid = entry.uid;
  e.inode = entry.inode;
  SetCounters(entry, &e);
  return e;
}

// The endpoint of table row i, with the texts the window's row gets.
SnapshotEndpoint OfRow(bool tcp, const TableTexts& tables, int32_t i) {
  SnapshotEndpoint e;
  e.tcp = tcp;
  uint32_t pid = 0;
  if (tcp) {
    const MIB_TCPROW_EX& row = tables.Tcp()->table[i];
    e.localAddress = row_texts::AddressText(row.dwLocalAddr);
    e.localPort = row_texts::HostPort(row.dwLocalPort);
    e.remoteAddress = row_texts::AddressText(row.dwRemoteAddr);
    e.remotePort = row_texts::HostPort(row.dwRemotePort);
    e.status = row_texts::StatusText(true, row.dwState);
    pid = row.dwProcessId;
  } else {
    const MIB_UDPROW_EX& row = tables.Udp()->table[i];
    e.localAddress = row_texts::AddressText(row.dwLocalAddr);
    e.localPort = row_texts::HostPort(row.dwLocalPort);
    e.status = row_texts::StatusText(false, 0);
    pid = row.dwProcessId;
  }
  // Pid 0 means the table names no owner. The endpoint's pid then stays null and Collect reads no
  // executable for it, but process still takes the table's text.
  if (pid != 0) e.pid = pid;
  e.process = tables.Process(tcp, i);
  SetCells(&e);
  return e;
}

uint32_t RowOwner(bool tcp, const TableTexts& tables, int32_t i) {
  return tcp ? tables.Tcp()->table[i].dwProcessId : tables.Udp()->table[i].dwProcessId;
}

// In the IPv4 view a dual-stack socket is shown by its IPv4 face. In kAll it is left to WantsIpv6,
// so that it is listed once and not in both forms.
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

// A kMapped socket passes neither this test nor WantsIpv4 in the IPv6 view, so it is not listed
// there.
bool WantsIpv6(FamilyView view, Face face) {
  return view != FamilyView::kIpv4 && (face == Face::kDualStack || face == Face::kIpv6);
}

// The endpoints of one namespace's sockets that have no window row, in
// kernel order; all of them need an owner.
void AddSockets(bool tcp, const std::vector<platform::SocketEntry>& sockets, FamilyView view, uint64_t netns,
                std::vector<SnapshotEndpoint>* endpoints, std::vector<size_t>* unowned) {
  for (const platform::SocketEntry& entry : sockets) {
    std::array<uint8_t, 4> local;
    std::array<uint8_t, 4> remote;
    // The true stands where AddOwnNamespace passes v6onlyKnown: these dumps are taken as ones that
    // tell whether a socket is IPv6 only.
    const Face face = inventory::FaceOf(entry, true, &local, &remote);
    SnapshotEndpoint e;
    if (WantsIpv4(view, face)) {
      e = OfSocket(tcp, entry, &local, &remote);
    } else if (WantsIpv6(view, face)) {
      e = OfSocket(tcp, entry, nullptr, nullptr);
    } else {
      continue;
    }
    e.dualStack = face == Face::kDualStack;
    e.netns = netns;
    // Taken before the push, the size is the index the new endpoint will have. An index stays good
    // when the vector reallocates; a pointer would not.
    unowned->push_back(endpoints->size());
    endpoints->push_back(std::move(e));
  }
}

}  // namespace

// Counters come only with kept tables, so m_traffic is false without keeping even when traffic is
// asked for.
EndpointInventory::EndpointInventory(bool keeping, bool allNamespaces, bool traffic)
    : m_allNamespaces(allNamespaces), m_traffic(keeping && traffic) {
  if (keeping) m_keeping.emplace(m_traffic);
  m_ownNamespace = inventory::OwnNamespace();
  m_named = inventory::NamedNamespaces();
}

InventoryStatus EndpointInventory::Check(std::string* error) const {
  if (m_allNamespaces && !inventory::CanEnterNamespaces()) {
    *error = "--all-netns needs CAP_SYS_ADMIN to enter other network namespaces (run as root)";
    return InventoryStatus::kNoPrivilege;
  }
  return InventoryStatus::kOk;
}

void EndpointInventory::BeginTick() {
  inventory::ForgetTables();
  m_answers = inventory::OwnerAnswers();
  m_identities.Clear();  // a pid may be another process by now
}

// Works in two passes. The first walks the window's rows and finds each row's socket by inode, for
// the uid, counters and face that the row lacks. The second, which the IPv4 view skips, adds the
// sockets shown in IPv6 form and borrows the owner from a window row where one has the same inode.
// In kAll the first pass drops a dual-stack socket's row and the second adds the socket.
void EndpointInventory::AddOwnNamespace(bool tcp, FamilyView view, const TableTexts& tables,
                                        const inventory::TableSockets& sockets,
                                        std::vector<SnapshotEndpoint>* endpoints, std::vector<size_t>* unowned) {
  const std::vector<uint64_t>& rows = *sockets.rowInodes;
  // The sockets by inode, for the table's rows to find theirs.
  std::vector<std::pair<uint64_t, const platform::SocketEntry*>> byInode;
  byInode.reserve(sockets.families[0]->size() + sockets.families[1]->size());
  for (const std::vector<platform::SocketEntry>* family : sockets.families) {
    for (const platform::SocketEntry& entry : *family) {
      // Sockets without an inode all carry 0, which therefore identifies none of them.
      if (entry.inode != 0) byInode.emplace_back(entry.inode, &entry);
    }
  }
  // Stable: of a socket listed twice, the first one counts.
  auto byFirst = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(byInode.begin(), byInode.end(), byFirst);
  // The search compares inodes alone, so the nullptr is only filler. With inodes 5, 9, 9 a search
  // for 9 finds the first 9; a search for 7 lands there too and is turned down by the equality
  // test.
  auto socketOf = [&](uint64_t inode) -> const platform::SocketEntry* {
    auto it = std::lower_bound(byInode.begin(), byInode.end(), std::make_pair(inode, nullptr), byFirst);
    return inode != 0 && it != byInode.end() && it->first == inode ? it->second : nullptr;
  };
  // Only an estimate: sockets without an inode aren't in byInode, so the vector may still grow.
  endpoints->reserve(endpoints->size() + (view == FamilyView::kIpv4 ? rows.size() : byInode.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const platform::SocketEntry* entry = socketOf(rows[i]);
    std::array<uint8_t, 4> ignored[2];
    // A row whose socket isn't found counts as plain IPv4, so it still shows in the IPv4 and kAll
    // views.
    const Face face = entry ? inventory::FaceOf(*entry, sockets.v6onlyKnown, &ignored[0], &ignored[1]) : Face::kIpv4;
    if (!WantsIpv4(view, face)) continue;
    SnapshotEndpoint e = OfRow(tcp, tables, static_cast<int32_t>(i));
    e.uid = entry ? entry->uid : 0;
    if (entry) SetCounters(*entry, &e);
    e.inode = rows[i];
    e.dualStack = face == Face::kDualStack;
    e.netns = m_ownNamespace;
    endpoints->push_back(std::move(e));
  }
  if (view == FamilyView::kIpv4) return;
  // Window rows by inode, sorted, for the dual-stack sockets.
  std::vector<std::pair<uint64_t, int32_t>> rowOf;
  rowOf.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] != 0) rowOf.emplace_back(rows[i], static_cast<int32_t>(i));
  }
  // With the pairs (9, 2) and (9, 6), the search below for (9, INT32_MIN) lands on row 2, since
  // INT32_MIN sorts before any real row.
  std::sort(rowOf.begin(), rowOf.end());  // by inode, then row
  for (const platform::SocketEntry& entry : *sockets.families[1]) {
    if (entry.family != AF_INET6) continue;
    std::array<uint8_t, 4> ignored[2];
    const Face face = inventory::FaceOf(entry, sockets.v6onlyKnown, &ignored[0], &ignored[1]);
    if (!WantsIpv6(view, face)) continue;
    SnapshotEndpoint e = OfSocket(tcp, entry, nullptr, nullptr);
    e.dualStack = face == Face::kDualStack;
    e.netns = m_ownNamespace;
    // The first row of the inode, as a lookup by inode finds it.
    auto row = std::lower_bound(rowOf.begin(), rowOf.end(), std::make_pair(entry.inode, INT32_MIN));
    if (entry.inode != 0 && row != rowOf.end() && row->first == entry.inode) {
      // A dual-stack socket: the window lists it as 0.0.0.0 with its owner.
      if (const uint32_t pid = RowOwner(tcp, tables, row->second)) e.pid = pid;
      e.process = tables.Process(tcp, row->second);
      // The process is settled by the window's row, so the cells can be made now; this endpoint
      // never reaches NameUnowned.
      SetCells(&e);
    } else {
      unowned->push_back(endpoints->size());
    }
    endpoints->push_back(std::move(e));
  }
}

void EndpointInventory::AddOtherNamespaces(FamilyView view, std::vector<SnapshotEndpoint>* endpoints,
                                           std::vector<size_t>* unowned) {
  for (const inventory::NamespaceSockets& ns : inventory::ReadOtherNamespaces(m_named, m_ownNamespace, m_traffic)) {
    // Gone since it was found: its last process ended or its name was removed.
    if (ns.error == ENOENT || ns.error == ESRCH) continue;
    // One namespace that can't be read leaves the others' rows as they are.
    if (ns.error != 0) {
      Skip("network namespace " + std::to_string(ns.inode) + " (" + ns.path + "): " + std::strerror(ns.error));
      continue;
    }
    ++m_namespacesRead;
    // UDP goes before TCP to keep the order the header gives for Collect's list.
    AddSockets(false, ns.udp, view, ns.inode, endpoints, unowned);
    AddSockets(true, ns.tcp, view, ns.inode, endpoints, unowned);
  }
}

// m_told keeps its own copy, so the same line from a later tick is dropped. The line holds the
// error text, so a namespace that fails in another way is told again.
void EndpointInventory::Skip(std::string line) {
  if (m_told.insert(line).second) m_skipped.push_back(std::move(line));
}

std::vector<std::string> EndpointInventory::TakeSkipped() { return std::exchange(m_skipped, {}); }

// Asks for all owners of a protocol in one search. inodes, positions and owners share their index:
// if positions 3, 8 and 9 are unowned and 8 has no inode, owners[1] belongs to endpoint 9. An
// owner of 0 leaves the pid null.
void EndpointInventory::ResolveUnowned(const std::vector<size_t>& unowned, std::vector<SnapshotEndpoint>* endpoints) {
  for (bool tcp : {false, true}) {
    std::vector<uint64_t> inodes;
    std::vector<size_t> positions;
    for (size_t position : unowned) {
      const SnapshotEndpoint& e = (*endpoints)[position];
      if (e.tcp != tcp || e.inode == 0) continue;
      inodes.push_back(e.inode);
      positions.push_back(position);
    }
    if (inodes.empty()) continue;
    const std::vector<uint32_t> owners = inventory::OwnersOf(tcp, inodes, &m_answers);
    for (size_t i = 0; i < positions.size(); ++i) {
      if (owners[i] != 0) (*endpoints)[positions[i]].pid = owners[i];
    }
  }
}

// Without a pid or a known identity the fields stay null. An empty cgroup is also left null rather
// than given as an empty text.
void EndpointInventory::SetIdentity(SnapshotEndpoint* e) {
  const inventory::OwnerIdentity* identity = e->pid ? m_identities.Find(*e->pid) : nullptr;
  if (identity == nullptr) return;
  if (!identity->cgroup.empty()) e->cgroup = identity->cgroup;
  e->unit = identity->unit;
  e->container = identity->container;
}

// Must follow ResolveUnowned, which fills both the pids and the answers used here. pids[k] belongs
// to unowned[k], with 0 where no owner was found.
void EndpointInventory::NameUnowned(const std::vector<size_t>& unowned,
                                    std::vector<SnapshotEndpoint>* endpoints) const {
  std::vector<uint32_t> pids;
  pids.reserve(unowned.size());
  for (size_t position : unowned) pids.push_back((*endpoints)[position].pid.value_or(0));
  // Held until the loop ends, so that each GetProcessName call below runs while it exists.
  const inventory::Naming naming(pids, m_answers);
  for (size_t k = 0; k < unowned.size(); ++k) {
    SnapshotEndpoint& e = (*endpoints)[unowned[k]];
    e.process = static_cast<const char*>(GetProcessName(pids[k]));
    SetCells(&e);
  }
}

InventoryStatus EndpointInventory::Collect(FamilyView view, const TableTexts& tables,
                                           std::vector<SnapshotEndpoint>* endpoints, std::string* error) {
  // Cleared before anything can fail, so a kUnreadable return leaves an empty list and not the
  // last tick's.
  endpoints->clear();
  inventory::TableSockets sockets[2];  // UDP, TCP
  // The tables and the layer's record of them come from one request.
  auto kept = [&](bool tcp) {
    // rowInodes[i] is used as the inode of table row i, so the counts must agree. A record of
    // another length would pair rows with the wrong sockets or run past the table.
    return inventory::TableSocketsOf(tcp, &sockets[tcp]) &&
           sockets[tcp].rowInodes->size() == static_cast<size_t>(tables.Rows(tcp));
  };
  if (!kept(false) || !kept(true)) {
    *error = kUnreadable;
    return InventoryStatus::kUnreadable;
  }
  std::vector<size_t> unowned;
  m_namespacesRead = 1;
  AddOwnNamespace(false, view, tables, sockets[0], endpoints, &unowned);
  AddOwnNamespace(true, view, tables, sockets[1], endpoints, &unowned);
  if (m_allNamespaces) {
    std::vector<std::string> skipped;
    // Names are read again each tick, as they may come and go during a watch.
    m_named = inventory::NamedNamespaces(&skipped);
    for (std::string& line : skipped) Skip(std::move(line));
    AddOtherNamespaces(view, endpoints, &unowned);
  }
  ResolveUnowned(unowned, endpoints);
  // One lookup per pid and tick, however many sockets it owns. A failed read is kept as null, so
  // it isn't tried again for the pid's next socket.
  std::unordered_map<uint32_t, std::optional<std::string>> exes;
  for (SnapshotEndpoint& e : *endpoints) {
    if (e.pid) {
      auto it = exes.find(*e.pid);
      if (it == exes.end()) {
        std::string target;
        std::optional<std::string> exe;
        if (inventory::ReadExecutable(*e.pid, &target)) exe = std::move(target);
        it = exes.emplace(*e.pid, std::move(exe)).first;
      }
      e.exe = it->second;
      if (m_traffic) SetIdentity(&e);
    }
    auto name = m_named.find(e.netns);
    if (name != m_named.end()) e.netnsName = name->second;
  }
  // Sockets the window has no row for are named as a table names its owners.
  NameUnowned(unowned, endpoints);
  return InventoryStatus::kOk;
}
