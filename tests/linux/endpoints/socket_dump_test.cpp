// Whole socket dumps for the owner helper and the snapshot command: a torn
// dump is asked for again, and nothing of a dump that didn't end cleanly is
// kept, the IPv4 half of a failed pair included.
#include "platform/linux/socket_dump.h"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory_kernel_reader.h"
#include "platform/linux/endpoint_source.h"
#include "platform/linux/socket_owners.h"
#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using endpoint_test::MemoryKernelReader;
using endpoint_test::SockDiagBuilder;
using platform::EndpointProtocol;
using platform::EndpointSource;
using platform::GatherStatus;

constexpr uint8_t kUnconnected = 7;  // UDP sockets show as TCP_CLOSE

std::string Udp(uint16_t port, uint32_t inode, uint16_t flags = 0) {
  return SockDiagBuilder().Socket(Entry(kUnconnected, "127.0.0.1", port, "0.0.0.0", 0, inode), flags).Done().Bytes();
}

TEST(SocketDump, TornDumpsAreAskedForAgainAndFailuresKeepNothing) {
  const std::string empty = SockDiagBuilder().Done().Bytes();
  struct Case {
    const char* what;
    std::vector<std::string> ipv4;  // the replies in turn; the last repeats
    std::string ipv6;
    GatherStatus status;
    std::vector<uint64_t> inodes;
    int ipv4Dumps;
  };
  const int tries = 1 + EndpointSource::kDumpRetries;
  const std::vector<std::string> tornThenWhole(EndpointSource::kDumpRetries, Udp(53, 1, NLM_F_DUMP_INTR));
  std::vector<std::string> lastChance = tornThenWhole;
  lastChance.push_back(Udp(54, 2));
  const Case cases[] = {
      {"whole at once", {Udp(53, 1)}, empty, GatherStatus::kOk, {1}, 1},
      {"whole on the last try", lastChance, empty, GatherStatus::kOk, {2}, tries},
      {"torn every time", {Udp(53, 1, NLM_F_DUMP_INTR)}, empty, GatherStatus::kInterrupted, {}, tries},
      {"an error reply", {SockDiagBuilder().Error(ENOBUFS).Bytes()}, empty, GatherStatus::kFailed, {}, 1},
      {"the IPv6 half fails", {Udp(53, 1)}, SockDiagBuilder().Error(EIO).Bytes(), GatherStatus::kFailed, {}, 1},
  };
  const auto queue = [](const Case& c, MemoryKernelReader* reader) {
    for (const std::string& reply : c.ipv4) reader->QueueDump(AF_INET, IPPROTO_UDP, {0, reply});
    reader->QueueDump(AF_INET6, IPPROTO_UDP, {0, c.ipv6});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryKernelReader reader;
    queue(c, &reader);
    std::vector<platform::SocketEntry> sockets;
    EXPECT_EQ(platform::DumpSockets(reader, EndpointProtocol::kUdp, &sockets), c.status);
    std::vector<uint64_t> inodes;
    for (const platform::SocketEntry& socket : sockets) inodes.push_back(socket.inode);
    EXPECT_EQ(inodes, c.inodes);
    EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_UDP), c.ipv4Dumps);
    // The inodes alone follow the same policy; a caller's leftovers go too.
    MemoryKernelReader bare;
    queue(c, &bare);
    std::vector<uint64_t> only = {99};
    EXPECT_EQ(platform::DumpSocketInodes(bare, EndpointProtocol::kUdp, &only), c.status);
    EXPECT_EQ(only, c.inodes);
    EXPECT_EQ(bare.DumpCalls(AF_INET, IPPROTO_UDP), c.ipv4Dumps);
    EXPECT_EQ(bare.HeldDumpCalls(), bare.DumpCalls(AF_INET, IPPROTO_UDP) + bare.DumpCalls(AF_INET6, IPPROTO_UDP));
    EXPECT_EQ(reader.HeldDumpCalls(), 0);
  }
}

// Sockets without an inode (TIME_WAIT, not yet accepted) hold nothing a
// descriptor could name: the bare list asks the kernel to leave them out and
// drops any that come, and TCP takes the pass over both families where
// there is one.
TEST(SocketDump, BareInodesLeaveOutInodeZero) {
  const std::string both = SockDiagBuilder()
                               .Socket(Entry(1, "127.0.0.1", 80, "127.0.0.1", 40000, 5))
                               .Socket(Entry(6, "127.0.0.1", 81, "127.0.0.1", 40001, 0))
                               .Socket(Entry(10, "127.0.0.1", 82, "0.0.0.0", 0, 7))
                               .Done()
                               .Bytes();
  MemoryKernelReader reader;
  reader.QueueDump(AF_UNSPEC, IPPROTO_TCP, {0, both});
  std::vector<uint64_t> inodes;
  EXPECT_EQ(platform::DumpSocketInodes(reader, EndpointProtocol::kTcp, &inodes), GatherStatus::kOk);
  EXPECT_EQ(inodes, (std::vector<uint64_t>{5, 7}));
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 0);
  EXPECT_EQ(reader.HeldDumpCalls(), 1);
}

// Only a caller that asks for counters makes the kernel fill tcp_info; the
// window's tables never do. The reply here carries it either way, as a
// recording might: what counts is which request was made.
constexpr uint64_t kAcked = 4096;

TEST(SocketDump, OnlyACallerThatAsksGetsTcpInfoRequested) {
  std::string info(144, '\0');
  std::memcpy(&info[120], &kAcked, sizeof kAcked);
  const std::string reply =
      SockDiagBuilder()
          .Socket(Entry(1, "127.0.0.1", 80, "127.0.0.1", 40000, 5), 0, endpoint_test::Attribute(INET_DIAG_INFO, info))
          .Done()
          .Bytes();
  struct Case {
    const char* what;
    std::function<GatherStatus(const MemoryKernelReader&)> gather;
    int infoDumps;  // the both-families try and the two dumps of the pair
  };
  const Case cases[] = {
      {"a plain dump",
       [](const MemoryKernelReader& reader) {
         std::vector<platform::SocketEntry> sockets;
         return platform::DumpSockets(reader, EndpointProtocol::kTcp, &sockets);
       },
       0},
      {"a dump with counters",
       [](const MemoryKernelReader& reader) {
         std::vector<platform::SocketEntry> sockets;
         const GatherStatus status =
             platform::DumpSockets(reader, EndpointProtocol::kTcp, &sockets, platform::DumpDetail::kTcpCounters);
         EXPECT_EQ(sockets.size(), 1u);
         if (!sockets.empty()) {
           EXPECT_EQ(sockets[0].counters.bytesSent, kAcked);
         }
         return status;
       },
       3},
      {"the window's table",
       [](const MemoryKernelReader& reader) {
         platform::SocketOwnerResolver owners(reader);
         std::vector<platform::Ipv4Endpoint> endpoints;
         return EndpointSource(reader, owners).Gather(EndpointProtocol::kTcp, &endpoints);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryKernelReader reader;
    reader.QueueDump(AF_UNSPEC, IPPROTO_TCP, {EAFNOSUPPORT, ""});
    reader.QueueDump(AF_INET, IPPROTO_TCP, {0, reply});
    reader.QueueDump(AF_INET6, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
    EXPECT_EQ(c.gather(reader), GatherStatus::kOk);
    EXPECT_EQ(reader.InfoDumpCalls(), c.infoDumps);
  }
}

}  // namespace
