/*
 * Drives the gathering of IPv4 endpoints with a kernel reader held in memory, which plays back
 * queued netlink replies, text tables and descriptor links. Gather asks netlink for IPv4 and then
 * IPv6 sockets, keeps the IPv6 ones that stand for IPv4 traffic, and looks up owners by socket
 * inode. A refused dump leads to the /proc/net text, whereas a torn dump is retried and a broken
 * one fails the request. On failure the caller's vector must be empty, whatever was in it or
 * gathered before.
 */
#include "platform/linux/endpoint_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>

#include "memory_kernel_reader.h"
#include "platform/linux/kept_tables.h"
#include "platform/linux/socket_owners.h"
#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using endpoint_test::MemoryKernelReader;
using endpoint_test::SockDiagBuilder;
using platform::EndpointProtocol;
using platform::EndpointSource;
using platform::GatherStatus;
using platform::Ipv4Endpoint;

std::string Describe(const Ipv4Endpoint& e) {
  char local[INET_ADDRSTRLEN], remote[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, e.localAddr.data(), local, sizeof local);
  inet_ntop(AF_INET, e.remoteAddr.data(), remote, sizeof remote);
  return std::to_string(e.linuxState) + " " + local + ":" + std::to_string(e.localPort) + " " + remote + ":" +
         std::to_string(e.remotePort) + " pid " + std::to_string(e.pid);
}

std::vector<std::string> Describe(const std::vector<Ipv4Endpoint>& endpoints) {
  std::vector<std::string> out;
  for (const Ipv4Endpoint& e : endpoints) out.push_back(Describe(e));
  return out;
}

const char kProcTcpListener[] =
    "  sl  local_address rem_address   st\n"
    "   0: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 700 1\n";
const char kProcTcp6[] =
    "  sl  local_address rem_address   st\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 701 1\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 "
    "00:00000000 00000000     0        0 702 1\n";

class EndpointSourceTest : public ::testing::Test {
 protected:
  // Builds a new resolver for each call, so links a test adds beforehand are there when owners are
  // looked up.
  GatherStatus Gather(EndpointProtocol protocol) {
    platform::SocketOwnerResolver owners(reader);
    return EndpointSource(reader, owners).Gather(protocol, &endpoints);
  }
  MemoryKernelReader reader;
  std::vector<Ipv4Endpoint> endpoints;
};

TEST_F(EndpointSourceTest, NetlinkFirstIpv4ThenDualStackWithOwners) {
  reader.QueueDump(AF_INET, IPPROTO_TCP,
                   {0, SockDiagBuilder()
                           .Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 600))
                           .Socket(Entry(TCP_TIME_WAIT, "127.0.0.1", 50000, "127.0.0.1", 80, 0))
                           .Done()
                           .Bytes()});
  reader.QueueDump(AF_INET6, IPPROTO_TCP,
                   {0, SockDiagBuilder()
                           .Socket(Entry(TCP_LISTEN, "::", 8080, "::", 0, 601, false))
                           .Socket(Entry(TCP_LISTEN, "::", 8081, "::", 0, 602, true))
                           .Socket(Entry(TCP_ESTABLISHED, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.1", 40000, 603))
                           .Socket(Entry(TCP_ESTABLISHED, "::1", 8081, "::1", 40001, 604))
                           .Done()
                           .Bytes()});
  reader.AddFile("net/tcp", kProcTcpListener);  // must not be read
  // Process 300 holds a socket from each family, so the lookup has to work across both dumps. The
  // TIME_WAIT entry has inode 0 and therefore no owner.
  reader.AddLink("300/fd/3", "socket:[600]");
  reader.AddLink("300/fd/4", "socket:[603]");
  reader.AddLink("301/fd/3", "socket:[601]");

  ASSERT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kOk);
  // Rows keep the order of the dumps, IPv4 before IPv6; nothing is sorted at this level.
  const std::vector<std::string> expected = {
      "10 127.0.0.1:80 0.0.0.0:0 pid 300",
      "6 127.0.0.1:50000 127.0.0.1:80 pid 0",
      "10 0.0.0.0:8080 0.0.0.0:0 pid 301",
      "1 127.0.0.1:8080 127.0.0.1:40000 pid 300",
  };
  EXPECT_EQ(Describe(endpoints), expected);
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 1);
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_UDP), 0);
}

TEST_F(EndpointSourceTest, RefusedNetlinkFallsBackToProcNetWithMappedOnly) {
  // No dump is queued, so the reader refuses netlink and the text is used for both families.
  reader.AddFile("net/tcp", kProcTcpListener);
  reader.AddFile("net/tcp6", kProcTcp6);
  reader.AddLink("12/fd/1", "socket:[700]");
  ASSERT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kOk);
  // The :: listener is left out: the text tables don't tell IPV6_V6ONLY.
  const std::vector<std::string> expected = {
      "10 127.0.0.1:22 0.0.0.0:0 pid 12",
      "1 127.0.0.1:8080 127.0.0.1:40000 pid 0",
  };
  EXPECT_EQ(Describe(endpoints), expected);
  // A refusal is final: each family is asked for once, unlike a torn dump.
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 1);
  EXPECT_EQ(reader.DumpCalls(AF_INET6, IPPROTO_TCP), 1);
}

// The kernel writes the text tables a page per read; a table that changes
// between two reads lists some sockets twice. Each is shown once, also one
// without an inode (TIME_WAIT), and two listeners that share a port through
// SO_REUSEPORT stay two.
TEST_F(EndpointSourceTest, ASocketTheTextListsTwiceIsOneRow) {
  // Five lines make three rows. Inode 700 appears twice and is shown once; 703 has the same
  // addresses but is another socket, so it stays. The TIME_WAIT lines both have inode 0 and can
  // only be matched by their other fields.
  reader.AddFile("net/tcp",
                 "  sl  local_address rem_address   st\n"
                 "   0: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 700 1\n"
                 "   1: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 703 1\n"
                 "   2: 0100007F:9C41 0100007F:0016 06 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
                 "   2: 0100007F:9C41 0100007F:0016 06 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
                 "   0: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 700 1\n");
  ASSERT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kOk);
  const std::vector<std::string> expected = {
      "10 127.0.0.1:22 0.0.0.0:0 pid 0",
      "10 127.0.0.1:22 0.0.0.0:0 pid 0",
      "6 127.0.0.1:40001 127.0.0.1:22 pid 0",
  };
  EXPECT_EQ(Describe(endpoints), expected);
}

TEST_F(EndpointSourceTest, NoIpv6AtAllIsFine) {
  // An unconnected UDP socket is reported in state TCP_CLOSE, which is 7, hence the leading 7 in
  // the expected row.
  reader.QueueDump(AF_INET, IPPROTO_UDP,
                   {0, SockDiagBuilder().Socket(Entry(TCP_CLOSE, "0.0.0.0", 53, "0.0.0.0", 0, 5)).Done().Bytes()});
  // A kernel without IPv6 answers EAFNOSUPPORT. That counts as having no IPv6 sockets, so the IPv4
  // rows stand and the result is kOk.
  reader.QueueDump(AF_INET6, IPPROTO_UDP, {EAFNOSUPPORT, ""});
  ASSERT_EQ(Gather(EndpointProtocol::kUdp), GatherStatus::kOk);
  EXPECT_EQ(Describe(endpoints), std::vector<std::string>{"7 0.0.0.0:53 0.0.0.0:0 pid 0"});
}

TEST_F(EndpointSourceTest, NeitherNetlinkNorProcIsUnavailable) {
  // Only the IPv6 text exists, and it's empty. With neither netlink nor text for IPv4, the request
  // can't be served.
  reader.AddFile("net/udp6", "");
  // Stale rows from an earlier use, to show that a failing call clears them.
  endpoints.resize(3);
  EXPECT_EQ(Gather(EndpointProtocol::kUdp), GatherStatus::kUnavailable);
  EXPECT_TRUE(endpoints.empty());
}

TEST_F(EndpointSourceTest, TornDumpIsRetriedThenTheRequestFails) {
  // NLM_F_DUMP_INTR is the kernel's mark that the sockets changed while it was listing them, so
  // entries may be lost or doubled.
  const std::string torn =
      SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 1), NLM_F_DUMP_INTR).Done().Bytes();
  // Queued once, yet it answers the retries too: the last reply in a queue is repeated.
  reader.QueueDump(AF_INET, IPPROTO_TCP, {0, torn});
  reader.AddFile("net/tcp", kProcTcpListener);  // a torn dump never falls back
  EXPECT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kInterrupted);
  EXPECT_TRUE(endpoints.empty());
  // The first attempt plus the retries. The IPv6 half is never asked for, since the request has
  // already failed.
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 1 + EndpointSource::kDumpRetries);
  EXPECT_EQ(reader.DumpCalls(AF_INET6, IPPROTO_TCP), 0);
}

TEST_F(EndpointSourceTest, TornDumpThatComesBackWholeIsUsed) {
  const std::string torn =
      SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 1), NLM_F_DUMP_INTR).Done().Bytes();
  const std::string whole =
      SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 81, "0.0.0.0", 0, 2)).Done().Bytes();
  // Uses up the allowed retries but one, so the whole dump arrives on the very last attempt. Its
  // port, 81 instead of 80, shows that no row of a torn dump was kept.
  for (int i = 0; i < EndpointSource::kDumpRetries; ++i) reader.QueueDump(AF_INET, IPPROTO_TCP, {0, torn});
  reader.QueueDump(AF_INET, IPPROTO_TCP, {0, whole});
  reader.QueueDump(AF_INET6, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
  ASSERT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kOk);
  EXPECT_EQ(Describe(endpoints), std::vector<std::string>{"10 127.0.0.1:81 0.0.0.0:0 pid 0"});
}

TEST_F(EndpointSourceTest, ErrorOrBrokenReplyFailsWithoutFallback) {
  const std::string good = SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 1)).Done().Bytes();
  // An error after a good socket, a reply that lost its last 4 bytes, and one cut at 40 bytes,
  // inside the first socket message. In the first two a valid socket was already parsed, and it
  // must not leak out.
  const std::string replies[] = {
      SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 1)).Error(ENOBUFS).Bytes(),
      good.substr(0, good.size() - 4),
      good.substr(0, 40),
  };
  for (const std::string& reply : replies) {
    // A reader for each reply, so that queues and call counts start afresh.
    MemoryKernelReader broken;
    broken.AddFile("net/tcp", kProcTcpListener);
    broken.QueueDump(AF_INET, IPPROTO_TCP, {0, reply});
    platform::SocketOwnerResolver owners(broken);
    std::vector<Ipv4Endpoint> out;
    EXPECT_EQ(EndpointSource(broken, owners).Gather(EndpointProtocol::kTcp, &out), GatherStatus::kFailed);
    EXPECT_TRUE(out.empty());
    // Asked once: a broken reply isn't retried. The text listener above would have given a row had
    // there been a fallback.
    EXPECT_EQ(broken.DumpCalls(AF_INET, IPPROTO_TCP), 1);
  }
}

TEST_F(EndpointSourceTest, FailureOfTheIpv6HalfDropsTheIpv4Half) {
  reader.QueueDump(AF_INET, IPPROTO_TCP,
                   {0, SockDiagBuilder().Socket(Entry(TCP_LISTEN, "127.0.0.1", 80, "0.0.0.0", 0, 1)).Done().Bytes()});
  // The IPv4 half has succeeded by now, but half a table would look complete to the caller, so its
  // row is dropped too.
  reader.QueueDump(AF_INET6, IPPROTO_TCP, {0, SockDiagBuilder().Error(EIO).Bytes()});
  EXPECT_EQ(Gather(EndpointProtocol::kTcp), GatherStatus::kFailed);
  EXPECT_TRUE(endpoints.empty());
}

// Only a caller that keeps the sockets and asks for counters has the TCP
// dumps carry tcp_info; the tables' own requests and UDP never do, and the
// ask outlives the fall back from one dump of both families to two.
TEST_F(EndpointSourceTest, TcpInfoIsAskedOnlyWhenTheKeptSocketsWantCounters) {
  // One empty reply for each family and protocol serves the five cases below, because the last
  // reply of a queue repeats.
  for (int family : {AF_INET, AF_INET6}) {
    for (int protocol : {IPPROTO_TCP, IPPROTO_UDP}) {
      reader.QueueDump(family, protocol, {0, SockDiagBuilder().Done().Bytes()});
    }
  }
  const struct {
    EndpointProtocol protocol;
    bool keep;
    bool counters;
    int infoDumps;  // the refused one of both families, then one each
  } cases[] = {
      {EndpointProtocol::kTcp, false, false, 0}, {EndpointProtocol::kTcp, true, false, 0},
      {EndpointProtocol::kTcp, true, true, 3},   {EndpointProtocol::kUdp, true, true, 0},
      {EndpointProtocol::kUdp, false, false, 0},
  };
  for (const auto& c : cases) {
    // The reader's count runs on through the cases, so each looks at the difference.
    const int before = reader.InfoDumpCalls();
    platform::DumpedSockets sockets;
    // Set by the caller before the request, as the wish for counters; without a DumpedSockets
    // there is nowhere to ask for them.
    sockets.counters = c.counters;
    platform::SocketOwnerResolver owners(reader);
    ASSERT_EQ(EndpointSource(reader, owners).Gather(c.protocol, &endpoints, c.keep ? &sockets : nullptr),
              GatherStatus::kOk);
    EXPECT_EQ(reader.InfoDumpCalls() - before, c.infoDumps)
        << (c.protocol == EndpointProtocol::kTcp ? "tcp" : "udp") << " keep " << c.keep << " counters " << c.counters;
    // The flag must come back as it was set: clearing it along with the sockets on the way to the
    // separate dumps would lose the request, giving 1 info dump instead of 3.
    EXPECT_EQ(sockets.counters, c.counters);
  }
}

}  // namespace
