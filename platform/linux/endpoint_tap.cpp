/*
 * Forwards every read to the inner reader and, while recording, keeps what passes by: socket
 * entries per protocol and family from netlink dumps or /proc/net text, and the finished tables
 * given to TableHandedOut. A newer whole read of a table replaces the kept part, whichever source
 * it came from. SocketsOf and TableOf then hand out pointers into that state instead of copies.
 * The reads are const, so the state is mutable, and it has no lock of its own.
 */
#include "platform/linux/endpoint_tap.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/linux/proc_net_parser.h"
#include "platform/linux/sock_diag_parser.h"

namespace platform {
namespace {

// The row in m_parts and m_tables. kTables and DumpSockDiag write the same 0 for TCP and 1 for UDP
// as plain numbers, so all three have to change together.
size_t Index(EndpointProtocol protocol) { return protocol == EndpointProtocol::kTcp ? 0 : 1; }

// The /proc/net table a path names, if any: protocol and family indexes.
bool ProcNetTable(const std::string& path, size_t* protocol, size_t* family) {
  static const struct {
    const char* path;
    size_t protocol;
    size_t family;
  } kTables[] = {{"net/tcp", 0, 0}, {"net/tcp6", 0, 1}, {"net/udp", 1, 0}, {"net/udp6", 1, 1}};
  for (const auto& table : kTables) {
    if (path == table.path) {
      *protocol = table.protocol;
      *family = table.family;
      return true;
    }
  }
  return false;
}

}  // namespace

EndpointTap::EndpointTap(std::shared_ptr<const KernelReader> inner) : m_inner(std::move(inner)) {}

void EndpointTap::Clear() {
  for (auto& protocol : m_parts) {
    for (Part& part : protocol) part = Part();
  }
  for (auto& table : m_tables) table.reset();
}

bool EndpointTap::SocketsOf(EndpointProtocol protocol, Sockets* sockets) const {
  const Part* parts = m_parts[Index(protocol)];
  // Parts start out not whole, so this fails until both families have been read since Clear, and
  // *sockets is then left untouched. An IPv6 text table that couldn't be read counts as whole and
  // empty.
  if (!parts[0].whole || !parts[1].whole) return false;
  sockets->families[0] = &parts[0].entries;
  sockets->families[1] = &parts[1].entries;
  // One part from text is enough to make this false: with IPv4 from netlink and IPv6 from
  // net/tcp6, it is false for the pair.
  sockets->v6onlyKnown = !parts[0].fromText && !parts[1].fromText;
  return true;
}

const std::vector<Ipv4Endpoint>* EndpointTap::TableOf(EndpointProtocol protocol) const {
  const auto& table = m_tables[Index(protocol)];
  // An empty table that was handed out gives a pointer to an empty vector; null means that none
  // was.
  return table ? &*table : nullptr;
}

bool EndpointTap::ReadFile(const std::string& path, std::string* contents) const {
  size_t protocol = 0;
  size_t family = 0;
  const bool table = m_recording && ProcNetTable(path, &protocol, &family);
  if (!m_inner->ReadFile(path, contents)) {
    // A kernel without IPv6 has no tcp6 or udp6: nothing to add.
    if (table && family == 1) m_parts[protocol][family] = Part{true, true, {}};
    // A failed IPv4 read leaves the part kept earlier as it was.
    return false;
  }
  if (table) {
    Part part{true, true, {}};
    ParseProcNetTable(*contents, family == 0 ? AF_INET : AF_INET6, &part.entries);
    // The text can list a socket twice when the table changes while it is read.
    std::unordered_set<uint64_t> seen;
    // The first entry of each inode stays, in its place. Inode 0 identifies no socket, so those
    // entries are all kept: inodes 7, 0, 7, 0 become 7, 0, 0. The set is captured by reference
    // because remove_if may copy its predicate.
    part.entries.erase(
        std::remove_if(part.entries.begin(), part.entries.end(),
                       [&seen](const SocketEntry& e) { return e.inode != 0 && !seen.insert(e.inode).second; }),
        part.entries.end());
    m_parts[protocol][family] = std::move(part);
  }
  return true;
}

bool EndpointTap::ReadLink(const std::string& path, std::string* target) const {
  return m_inner->ReadLink(path, target);
}

bool EndpointTap::ListDir(const std::string& path, std::vector<std::string>* names) const {
  return m_inner->ListDir(path, names);
}

bool EndpointTap::CountDir(const std::string& path, size_t* count) const { return m_inner->CountDir(path, count); }

bool EndpointTap::ListProcesses(std::vector<ProcessDirEntry>* processes) const {
  return m_inner->ListProcesses(processes);
}

bool EndpointTap::ReadDescriptors(uint32_t pid, const WantLink& want, const GotLink& got) const {
  return m_inner->ReadDescriptors(pid, want, got);
}

bool EndpointTap::ReadDescriptorSockets(uint32_t pid, const WantLink& want, const GotSocket& got) const {
  return m_inner->ReadDescriptorSockets(pid, want, got);
}

bool EndpointTap::ReadDescriptorSocketsAt(uint32_t pid, const std::vector<uint32_t>& fds, const GotSocket& got) const {
  return m_inner->ReadDescriptorSocketsAt(pid, fds, got);
}

bool EndpointTap::ReadAllDescriptorSockets(std::vector<HeldDescriptor>* descriptors) const {
  return m_inner->ReadAllDescriptorSockets(descriptors);
}

bool EndpointTap::ReadDescriptorLinks(uint32_t pid, const std::vector<uint32_t>& fds, const GotLink& got) const {
  return m_inner->ReadDescriptorLinks(pid, fds, got);
}

int EndpointTap::DumpSockDiag(int family, int protocol, const ReplyBytes& bytes) const {
  // Other protocols have no row in m_parts, so their dumps pass through unparsed.
  if (!m_recording || (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP)) {
    return m_inner->DumpSockDiag(family, protocol, bytes);
  }
  std::vector<SocketEntry> got[2];
  // An AF_UNSPEC dump carries both families in one stream, so entries are sorted by their own
  // family and not by the one asked for.
  SockDiagStream stream([&got](const SocketEntry& entry) { got[entry.family == AF_INET6 ? 1 : 0].push_back(entry); });
  const int error = m_inner->DumpSockDiag(family, protocol, [&](const uint8_t* data, size_t size) {
    stream.Feed(data, size);
    bytes(data, size);
  });
  // A dump can return 0 and still not parse as complete. The kept parts then stay as they were,
  // and the caller, who got the same bytes, receives the inner reader's result unchanged.
  if (error != 0 || stream.Result().status != SockDiagStatus::kComplete) return error;
  Part* parts = m_parts[protocol == IPPROTO_TCP ? 0 : 1];
  for (size_t f = 0; f < 2; ++f) {
    // Only the families asked for are replaced: an AF_INET dump sets parts[0] and leaves parts[1]
    // to its own request, while AF_UNSPEC sets both, even when one got no entries.
    if (family == AF_UNSPEC || family == (f == 0 ? AF_INET : AF_INET6)) parts[f] = Part{true, false, std::move(got[f])};
  }
  return error;
}

void EndpointTap::TableHandedOut(EndpointProtocol protocol, const std::vector<Ipv4Endpoint>& endpoints) const {
  if (m_recording) m_tables[Index(protocol)] = endpoints;
}

}  // namespace platform
