// The IP helper library's extended endpoint tables, read from the Linux
// kernel: netlink socket diagnostics, or /proc/net when netlink is refused.
#include "platform/iphlpapi/ext_tables.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/iphlpapi/ext_table_builder.h"
#include "platform/kernel/kernel32.h"
#include "platform/kernel/kernel_state.h"
#include "platform/linux/endpoint_source.h"
#include "platform/linux/kept_tables.h"
#include "platform/linux/owner_cache.h"
#include "platform/linux/proc_net_parser.h"
#include "platform/linux/reader_session.h"

namespace {

// AF_INET as the platform numbers it.
constexpr DWORD kFamilyInet = 2;

DWORD ErrorFor(platform::GatherStatus status) {
  switch (status) {
    case platform::GatherStatus::kOk:
      return ERROR_SUCCESS;
    case platform::GatherStatus::kUnavailable:
      return ERROR_NOT_SUPPORTED;
    case platform::GatherStatus::kInterrupted:
    case platform::GatherStatus::kFailed:
      return ERROR_CAN_NOT_COMPLETE;
  }
  return ERROR_CAN_NOT_COMPLETE;
}

template <typename Table>
DWORD Validate(Table** table, HANDLE heap, DWORD family) {
  if (table == nullptr) return ERROR_INVALID_PARAMETER;
  *table = nullptr;
  // The process heap is the only heap there is.
  if (heap != GetProcessHeap() || family != kFamilyInet) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// With sockets, the sockets the endpoints were made from go there too.
DWORD Gather(platform::EndpointProtocol protocol, BOOL order, std::vector<platform::Ipv4Endpoint>* endpoints,
             platform::DumpedSockets* sockets) {
  platform::ReaderSession& state = platform::ReaderSession::Get();
  platform::OwnerCache& cache = state.Owners();
  const int kind = protocol == platform::EndpointProtocol::kTcp ? 0 : 1;
  size_t& last = cache.lastEntries[kind];
  bool& made = cache.tableMade[kind];
  // A first table is sized from the kernel's count of sockets, so that it
  // isn't moved again and again as it grows: room left unused is never
  // touched. Later ones, empty ones too, from the last.
  std::string sockstat;
  const size_t room = made || !state.Reader().ReadFile("net/sockstat", &sockstat)
                          ? last + last / 16 + 16
                          : platform::ParseSocketCountBound(sockstat) + 16;
  endpoints->reserve(room);
  platform::EndpointSource source(state.Reader(), cache.Owners(), &cache.Helper());
  DWORD error = ErrorFor(source.Gather(protocol, endpoints, sockets));
  if (error == ERROR_SUCCESS) {
    last = endpoints->size();
    made = true;
  }
  if (error == ERROR_SUCCESS && order) platform::SortEndpoints(endpoints);
  return error;
}

// The table's sockets, when they are being kept.
platform::DumpedSockets* SocketsToKeep(platform::DumpedSockets* sockets) {
  const platform::KeptTables& kept = platform::ReaderSession::Get().Kept();
  if (!kept.Keeping()) return nullptr;
  sockets->counters = kept.Counting();
  return sockets;
}

// Hands a table out: its sockets are kept, when they are being kept, and a
// naming of its owners in entry order is opened for the process snapshots
// that name them (table_naming.h), to end when the block is freed.
void HandOut(platform::EndpointProtocol protocol, const void* block,
             const std::vector<platform::Ipv4Endpoint>& endpoints, platform::DumpedSockets* sockets) {
  platform::ReaderSession& state = platform::ReaderSession::Get();
  if (sockets != nullptr) {
    std::vector<uint64_t> inodes;
    inodes.reserve(endpoints.size());
    for (const platform::Ipv4Endpoint& endpoint : endpoints) inodes.push_back(endpoint.inode);
    state.Kept().Keep(protocol, std::move(inodes), std::move(*sockets));
  }
  std::vector<uint32_t> owners;
  owners.reserve(endpoints.size());
  for (const platform::Ipv4Endpoint& endpoint : endpoints) owners.push_back(endpoint.pid);
  std::weak_ptr<platform::TableNaming> naming =
      state.OpenNaming(std::move(owners), state.Owners().LastTableProcesses());
  platform::SetBlockRelease(block, [naming] { platform::ReaderSession::Get().EndNaming(naming); });
}

}  // namespace

DWORD WINAPI AllocateAndGetTcpExTableFromStack(MIB_TCPEXTABLE** table, BOOL order, HANDLE heap, DWORD /*flags*/,
                                               DWORD family) {
  if (DWORD error = Validate(table, heap, family)) return error;
  std::vector<platform::Ipv4Endpoint> endpoints;
  platform::DumpedSockets dumped;
  platform::DumpedSockets* sockets = SocketsToKeep(&dumped);
  if (DWORD error = Gather(platform::EndpointProtocol::kTcp, order, &endpoints, sockets)) return error;
  DWORD error = platform::BuildTcpExTable(endpoints, heap, table);
  if (error == ERROR_SUCCESS) HandOut(platform::EndpointProtocol::kTcp, *table, endpoints, sockets);
  return error;
}

DWORD WINAPI AllocateAndGetUdpExTableFromStack(MIB_UDPEXTABLE** table, BOOL order, HANDLE heap, DWORD /*flags*/,
                                               DWORD family) {
  if (DWORD error = Validate(table, heap, family)) return error;
  std::vector<platform::Ipv4Endpoint> endpoints;
  platform::DumpedSockets dumped;
  platform::DumpedSockets* sockets = SocketsToKeep(&dumped);
  if (DWORD error = Gather(platform::EndpointProtocol::kUdp, order, &endpoints, sockets)) return error;
  DWORD error = platform::BuildUdpExTable(endpoints, heap, table);
  if (error == ERROR_SUCCESS) HandOut(platform::EndpointProtocol::kUdp, *table, endpoints, sockets);
  return error;
}

// The loader offers both exports from iphlpapi.dll in the system directory.
// Programs reach them only through GetProcAddress, so nothing names this
// file's objects: the build keeps the symbol below in every program that
// links the library.
extern "C" const bool portlens_iphlpapi_offered = platform::OfferBuiltinExports(
    "iphlpapi.dll",
    {
        {"AllocateAndGetTcpExTableFromStack", reinterpret_cast<FARPROC>(&AllocateAndGetTcpExTableFromStack)},
        {"AllocateAndGetUdpExTableFromStack", reinterpret_cast<FARPROC>(&AllocateAndGetUdpExTableFromStack)},
    });
