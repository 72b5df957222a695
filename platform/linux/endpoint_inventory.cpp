#include "platform/linux/endpoint_inventory.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/linux/endpoint_tap.h"
#include "platform/linux/network_namespaces.h"
#include "platform/linux/owner_cache.h"
#include "platform/linux/reader_session.h"
#include "platform/linux/socket_owners.h"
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

bool IsUnspecified(const std::array<uint8_t, 16>& addr) {
  for (uint8_t b : addr) {
    if (b != 0) return false;
  }
  return true;
}

Face FaceOf(const SocketEntry& entry, bool v6onlyKnown, Ipv4Endpoint* ipv4) {
  if (!ToIpv4Endpoint(entry, v6onlyKnown, ipv4)) return Face::kIpv6;
  if (entry.family == AF_INET) return Face::kIpv4;
  return IsUnspecified(entry.localAddr) ? Face::kDualStack : Face::kMapped;
}

std::string Text4(const std::array<uint8_t, 4>& addr) {
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, addr.data(), text, sizeof text) ? text : "";
}

// RFC 5952 form, as the C library writes it.
std::string Text6(const std::array<uint8_t, 16>& addr) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, addr.data(), text, sizeof text) ? text : "";
}

EndpointRecord FromIpv4(bool tcp, const Ipv4Endpoint& endpoint) {
  EndpointRecord record;
  record.tcp = tcp;
  record.family = 4;
  record.localAddress = Text4(endpoint.localAddr);
  record.localPort = endpoint.localPort;
  record.remoteAddress = Text4(endpoint.remoteAddr);
  record.remotePort = endpoint.remotePort;
  record.tableState = tcp ? TableTcpState(endpoint.linuxState) : 0;
  record.inode = endpoint.inode;
  return record;
}

EndpointRecord FromIpv6(bool tcp, const SocketEntry& entry) {
  EndpointRecord record;
  record.tcp = tcp;
  record.family = 6;
  record.localAddress = Text6(entry.localAddr);
  record.localPort = entry.localPort;
  record.remoteAddress = Text6(entry.remoteAddr);
  record.remotePort = entry.remotePort;
  record.tableState = tcp ? TableTcpState(entry.state) : 0;
  record.uid = entry.uid;
  record.inode = entry.inode;
  return record;
}

bool WantsIpv4(FamilyView view, Face face) {
  switch (view) {
    case FamilyView::kIpv4: return face != Face::kIpv6;
    case FamilyView::kIpv6: return false;
    case FamilyView::kAll: return face == Face::kIpv4 || face == Face::kMapped;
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
    unowned->push_back(records->size());
    records->push_back(std::move(record));
  }
}

}  // namespace

EndpointInventory::EndpointInventory(bool recording, bool allNamespaces) : m_allNamespaces(allNamespaces) {
  ReaderSession& state = ReaderSession::Get();
  m_tap = std::make_shared<EndpointTap>(state.SharedReader());
  m_tap->SetRecording(recording);
  state.SetReader(m_tap);
  m_owners = std::make_unique<SocketOwnerResolver>(*m_tap);
  m_ownNamespace = OwnNamespace(*m_tap);
  m_named = NamedNamespaces();
}

EndpointInventory::~EndpointInventory() {
  m_owners.reset();
  // The layer's caches were made through the tap; they start again.
  ReaderSession::Get().SetReader(std::const_pointer_cast<KernelReader>(m_tap->Inner()));
}

InventoryStatus EndpointInventory::Check(std::string* error) const {
  if (m_allNamespaces && !HasSysAdmin(*m_tap)) {
    *error = "--all-netns needs CAP_SYS_ADMIN to enter other network namespaces (run as root)";
    return InventoryStatus::kNoPrivilege;
  }
  return InventoryStatus::kOk;
}

void EndpointInventory::BeginTick() {
  m_tap->Clear();
  m_ownersAsked = false;
}

bool EndpointInventory::TablesRead() const {
  return m_tap->HandedOut(EndpointProtocol::kTcp) && m_tap->HandedOut(EndpointProtocol::kUdp);
}

void EndpointInventory::AddOwnNamespace(bool tcp, FamilyView view, std::vector<EndpointRecord>* records,
                                        std::vector<size_t>* unowned) {
  const EndpointProtocol protocol = tcp ? EndpointProtocol::kTcp : EndpointProtocol::kUdp;
  const std::vector<Ipv4Endpoint>& table = *m_tap->TableOf(protocol);
  EndpointTap::Sockets sockets;
  m_tap->SocketsOf(protocol, &sockets);
  std::unordered_map<uint64_t, const SocketEntry*> byInode;
  byInode.reserve(sockets.entries.size());
  for (const SocketEntry& entry : sockets.entries) {
    if (entry.inode != 0) byInode.emplace(entry.inode, &entry);
  }
  std::unordered_map<uint64_t, int32_t> rowOf;
  for (size_t i = 0; i < table.size(); ++i) {
    const Ipv4Endpoint& endpoint = table[i];
    auto it = endpoint.inode != 0 ? byInode.find(endpoint.inode) : byInode.end();
    const SocketEntry* entry = it == byInode.end() ? nullptr : it->second;
    Ipv4Endpoint ignored;
    const Face face = entry ? FaceOf(*entry, sockets.v6onlyKnown, &ignored) : Face::kIpv4;
    if (endpoint.inode != 0) rowOf.emplace(endpoint.inode, static_cast<int32_t>(i));
    if (!WantsIpv4(view, face)) continue;
    EndpointRecord record = FromIpv4(tcp, endpoint);
    record.windowRow = static_cast<int32_t>(i);
    record.windowView = true;
    record.pid = endpoint.pid;
    record.uid = entry ? entry->uid : 0;
    record.dualStack = face == Face::kDualStack;
    record.netns = m_ownNamespace;
    records->push_back(std::move(record));
  }
  if (view == FamilyView::kIpv4) return;
  for (const SocketEntry& entry : sockets.entries) {
    if (entry.family != AF_INET6) continue;
    Ipv4Endpoint ignored;
    const Face face = FaceOf(entry, sockets.v6onlyKnown, &ignored);
    if (!WantsIpv6(view, face)) continue;
    EndpointRecord record = FromIpv6(tcp, entry);
    record.dualStack = face == Face::kDualStack;
    record.netns = m_ownNamespace;
    auto row = entry.inode != 0 ? rowOf.find(entry.inode) : rowOf.end();
    if (row != rowOf.end()) {
      // A dual-stack socket: the window lists it as 0.0.0.0 with its owner.
      record.windowRow = row->second;
      record.pid = table[static_cast<size_t>(row->second)].pid;
    } else {
      unowned->push_back(records->size());
    }
    records->push_back(std::move(record));
  }
}

bool EndpointInventory::AddOtherNamespaces(FamilyView view, std::vector<EndpointRecord>* records,
                                           std::vector<size_t>* unowned, std::string* error) {
  for (const NetworkNamespace& ns : FindNamespaces(*m_tap, m_named)) {
    if (ns.inode == m_ownNamespace) continue;
    NamespaceSockets sockets;
    const int failure = ReadNamespaceSockets(ns, &sockets);
    // Gone since it was found: its last process ended or its name was removed.
    if (failure == ENOENT || failure == ESRCH) continue;
    if (failure != 0) {
      *error = "cannot read network namespace " + std::to_string(ns.inode) + " (" + ns.path + "): " + std::strerror(failure);
      return false;
    }
    AddSockets(false, sockets.udp, view, ns.inode, records, unowned);
    AddSockets(true, sockets.tcp, view, ns.inode, records, unowned);
  }
  return true;
}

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
    m_ownersAsked = true;
    const std::vector<uint32_t> owners = m_owners->ResolveOwners(inodes, tcp ? 0 : 1);
    for (size_t i = 0; i < positions.size(); ++i) (*records)[positions[i]].pid = owners[i];
  }
}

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
    m_named = NamedNamespaces();
    if (!AddOtherNamespaces(view, records, &unowned, error)) return InventoryStatus::kUnreadable;
  }
  ResolveUnowned(unowned, records);
  ReadExecutables(records);
  for (EndpointRecord& record : *records) {
    auto name = m_named.find(record.netns);
    if (name != m_named.end()) record.netnsName = name->second;
  }
  return InventoryStatus::kOk;
}

EndpointInventory::Naming::Naming(const EndpointInventory& inventory, std::vector<uint32_t> pids) {
  // The listing the owner search took, when it took one this tick; else the
  // first lookup lists the processes itself.
  const SocketOwnerResolver& owners = *inventory.m_owners;
  const bool listed = inventory.m_ownersAsked && owners.Listed();
  ReaderSession::Get().Owners().OpenTable(this, std::move(pids), listed,
                                        listed ? owners.Processes() : std::vector<ProcessDirEntry>());
}

EndpointInventory::Naming::~Naming() { ReaderSession::Get().Owners().CloseTable(this); }

}  // namespace platform
