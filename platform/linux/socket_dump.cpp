#include "platform/linux/socket_dump.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

namespace platform {
namespace {

// Where DumpBoth puts the sockets: entries by family, in full.
class EntrySink {
 public:
  explicit EntrySink(std::vector<SocketEntry>* ipv4) : m_ipv4(ipv4) {}
  void Add(const SocketEntry& entry) { (entry.family == AF_INET6 ? &m_ipv6 : m_ipv4)->push_back(entry); }
  std::pair<size_t, size_t> Mark() const { return {m_ipv4->size(), m_ipv6.size()}; }
  void Back(std::pair<size_t, size_t> mark) {
    m_ipv4->resize(mark.first);
    m_ipv6.resize(mark.second);
  }
  void Finish() { m_ipv4->insert(m_ipv4->end(), m_ipv6.begin(), m_ipv6.end()); }

 private:
  std::vector<SocketEntry>* m_ipv4;
  std::vector<SocketEntry> m_ipv6;
};

// The same for a caller that needs only the inodes: no entry is kept.
class InodeSink {
 public:
  explicit InodeSink(std::vector<uint64_t>* inodes) : m_inodes(inodes) {}
  void Add(const SocketEntry& entry) {
    if (entry.inode != 0) m_inodes->push_back(entry.inode);
  }
  size_t Mark() const { return m_inodes->size(); }
  void Back(size_t mark) { m_inodes->resize(mark); }
  void Finish() {}

 private:
  std::vector<uint64_t>* m_inodes;
};

// TCP in one pass over both families where the kernel offers it, else each
// family in turn; on any status but kOk the sink is left as it began.
template <typename Sink>
GatherStatus DumpBoth(const KernelReader& reader, EndpointProtocol protocol, DumpDetail detail, Sink* sink) {
  const int ipProtocol = protocol == EndpointProtocol::kTcp ? IPPROTO_TCP : IPPROTO_UDP;
  const auto start = sink->Mark();
  const auto dump = [&](int family) {
    const auto mark = sink->Mark();
    return DumpWhole(
        reader, family, ipProtocol, [sink](const SocketEntry& entry) { sink->Add(entry); },
        [sink, mark] { sink->Back(mark); }, detail);
  };
  GatherStatus status = GatherStatus::kUnavailable;
  if (protocol == EndpointProtocol::kTcp) status = dump(AF_UNSPEC);
  if (status != GatherStatus::kOk) {
    sink->Back(start);
    for (int family : {AF_INET, AF_INET6}) {
      status = dump(family);
      if (status != GatherStatus::kOk) {
        sink->Back(start);
        return status;
      }
    }
  }
  sink->Finish();
  return GatherStatus::kOk;
}

}  // namespace

GatherStatus DumpSockets(const KernelReader& reader, EndpointProtocol protocol, std::vector<SocketEntry>* sockets,
                         DumpDetail detail) {
  sockets->clear();
  EntrySink sink(sockets);
  return DumpBoth(reader, protocol, detail, &sink);
}

GatherStatus DumpSocketInodes(const KernelReader& reader, EndpointProtocol protocol, std::vector<uint64_t>* inodes) {
  inodes->clear();
  InodeSink sink(inodes);
  return DumpBoth(reader, protocol, DumpDetail::kHeldOnly, &sink);
}

}  // namespace platform
