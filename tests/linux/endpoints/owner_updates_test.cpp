// What the owner cache reads when descriptors change in place, how it tells a
// reused pid by its /proc inode, and the one-pass TCP dump of both families.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "memory_kernel_reader.h"
#include "owner_cache_fixture.h"
#include "platform/linux/endpoint_source.h"
#include "platform/linux/recording_kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"
#include "platform/linux/socket_owners.h"
#include "sock_diag_builder.h"

namespace {

using endpoint_test::Entry;
using endpoint_test::InodeReader;
using endpoint_test::MemoryKernelReader;
using endpoint_test::SockDiagBuilder;
using platform::SocketOwnerResolver;

class OwnerUpdatesTest : public endpoint_test::OwnerCacheFixture<endpoint_test::InodeReader> {
 protected:
  void SetUp() override {
    for (uint32_t pid : {1u, 42u, 1000u}) Process(pid, 100);
    reader.AddLink("42/fd/0", "pipe:[1]");
    reader.AddLink("42/fd/9", "socket:[503]");
    reader.AddLink("1000/fd/3", "socket:[501]");
    reader.AddLink("1000/fd/4", "socket:[502]");
  }
};

// Kernel threads hold no descriptors: listed once, never counted again while
// the same one lives under the pid.
TEST_F(OwnerUpdatesTest, KernelThreadsAreLookedAtOnce) {
  class CountingReader : public InodeReader {
   public:
    bool CountDir(const std::string& path, size_t* count) const override {
      ++counted[path];
      return InodeReader::CountDir(path, count);
    }
    mutable std::map<std::string, int> counted;
  };
  CountingReader counting;
  for (uint32_t pid : {2u, 42u}) {
    const char* flags = pid == 2 ? "2097216" : "4194560";  // with and without PF_KTHREAD
    counting.AddFile(std::to_string(pid) + "/stat",
                     std::to_string(pid) + " (p) S 0 0 0 0 -1 " + flags + " 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n");
    counting.AddDir(std::to_string(pid) + "/fd");
    counting.inodes[pid] = pid * 10;
  }
  counting.AddLink("42/fd/9", "socket:[503]");
  SocketOwnerResolver owners(counting);
  for (int request = 0; request < 3; ++request) EXPECT_EQ(owners.Resolve({503}).at(503), 42u);
  EXPECT_EQ(counting.counted["2/fd"], 0);
  EXPECT_EQ(counting.counted["42/fd"], 2);
  // Another process under the pid is looked at like any other.
  counting.inodes[2] = 21;
  counting.AddFile("2/stat", "2 (p) S 0 0 0 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 200 0 0\n");
  counting.AddLink("2/fd/5", "socket:[504]");
  EXPECT_EQ(owners.Resolve({503, 504}).at(504), 2u);
  owners.Resolve({503, 504});
  EXPECT_EQ(counting.counted["2/fd"], 1);
}

// The descriptor of a closed socket is read again where it was; nothing else.
TEST_F(OwnerUpdatesTest, SocketClosedAndReplacedInPlaceCostsOneRead) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  reader.AddLink("1000/fd/3", "socket:[888]");
  const int reads = reader.LinkReads();
  auto now = owners.Resolve({502, 503, 888});
  EXPECT_EQ(now.at(888), 1000u);
  EXPECT_EQ(owners.LastStats().ownersChecked, 0u) << "nothing shared, every process seen";
  EXPECT_EQ(reader.LinkReads() - reads, 1);
  ExpectFresh(owners, {502, 503, 888});
}

// A new connection in a descriptor that held a pipe, with the count
// unchanged: found in the same request, without reading everything.
TEST_F(OwnerUpdatesTest, NewSocketInAReusedDescriptorIsFoundAtOnce) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  reader.AddLink("42/fd/0", "socket:[777]");
  auto now = owners.Resolve({501, 502, 503, 777});
  EXPECT_EQ(now.at(777), 42u);
  EXPECT_EQ(owners.LastStats().ownersChecked, 0u) << "nothing shared, every process seen";
  ExpectFresh(owners, {501, 502, 503, 777});
}

// Descriptors whose links can't be read (a process protected from us) are
// tried when they appear, not again on every request.
TEST_F(OwnerUpdatesTest, UnreadableDescriptorsAreNotReadOnEveryRequest) {
  reader.AddUnreadableLink("42/fd/5");
  reader.AddUnreadableLink("42/fd/6");
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  const int reads = reader.LinkReads();
  for (int i = 0; i < 3; ++i) {
    owners.Resolve({501, 502, 503});
    EXPECT_EQ(owners.LastStats().processesListed, 0u) << "request " << i;
  }
  EXPECT_EQ(reader.LinkReads(), reads);
  ExpectFresh(owners, {501, 502, 503});
}

// A socket nobody readable holds is looked for once, then remembered.
TEST_F(OwnerUpdatesTest, UnheldSocketIsSearchedForOnce) {
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  owners.Resolve({501, 502, 503, 4242});
  const int reads = reader.LinkReads();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(owners.Resolve({501, 502, 503, 4242}).count(4242), 0u);
  EXPECT_EQ(reader.LinkReads(), reads);
}

// With inodes, a pid taken by a new process is told apart even when the
// start times happen to agree; the old owner's socket isn't the newcomer's.
TEST_F(OwnerUpdatesTest, ReusedPidIsToldByItsDirectoryInode) {
  reader.inodes = {{42, 7}, {1000, 8}};
  reader.AddLink("42/fd/5", "socket:[502]");
  SocketOwnerResolver owners(reader);
  EXPECT_EQ(owners.Resolve({501, 502, 503}).at(502), 42u);
  // Another process with the same descriptors in number and kind; the one
  // that held 502 is a unix socket now, which no table lists.
  reader.Remove("42");
  Process(42, 100);
  reader.inodes[42] = 9;
  reader.AddLink("42/fd/0", "pipe:[1]");
  reader.AddLink("42/fd/9", "socket:[503]");
  reader.AddLink("42/fd/5", "socket:[777]");
  auto now = owners.Resolve({501, 502, 503});
  EXPECT_EQ(now.at(502), 1000u);
  EXPECT_EQ(now.at(503), 42u);
  ExpectFresh(owners, {501, 502, 503});
}

// A steady machine with inodes reads no stat files and no links.
TEST_F(OwnerUpdatesTest, SteadyMachineWithInodesReadsNoLinks) {
  reader.inodes = {{42, 7}, {1000, 8}};
  SocketOwnerResolver owners(reader);
  owners.Resolve({501, 502, 503});
  reader.Remove("42/stat");
  reader.Remove("1000/stat");
  const int reads = reader.LinkReads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(owners.Resolve({501, 502, 503}).size(), 3u);
  EXPECT_EQ(reader.LinkReads(), reads);
}

TEST(BothFamiliesDump, ParsesTheOlderRequestsReplies) {
  std::string reply = SockDiagBuilder()
                          .Socket(Entry(10, "127.0.0.1", 80, "0.0.0.0", 0, 11))
                          .Socket(Entry(10, "::", 81, "::", 0, 12))
                          .Done()
                          .Bytes();
  // The older request's replies carry TCPDIAG_GETSOCK as their type.
  for (size_t offset = 0; offset + sizeof(nlmsghdr) <= reply.size();) {
    nlmsghdr header;
    std::memcpy(&header, reply.data() + offset, sizeof header);
    if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      header.nlmsg_type = TCPDIAG_GETSOCK;
      std::memcpy(&reply[offset], &header, sizeof header);
    }
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  std::vector<platform::SocketEntry> entries;
  auto result = platform::ParseSockDiagReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &entries);
  EXPECT_EQ(result.status, platform::SockDiagStatus::kComplete);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].inode, 11u);
  EXPECT_EQ(entries[1].family, AF_INET6);
}

TEST(BothFamiliesDump, IsUsedWhenOfferedWithIpv4First) {
  MemoryKernelReader reader;
  reader.QueueDump(AF_UNSPEC, IPPROTO_TCP,
                   {0, SockDiagBuilder()
                           .Socket(Entry(10, "::", 8080, "::", 0, 21))
                           .Socket(Entry(10, "127.0.0.1", 22, "0.0.0.0", 0, 22))
                           .Done()
                           .Bytes()});
  SocketOwnerResolver owners(reader);
  std::vector<platform::Ipv4Endpoint> endpoints;
  ASSERT_EQ(platform::EndpointSource(reader, owners).Gather(platform::EndpointProtocol::kTcp, &endpoints),
            platform::GatherStatus::kOk);
  ASSERT_EQ(endpoints.size(), 2u);
  EXPECT_EQ(endpoints[0].inode, 22u);
  EXPECT_EQ(endpoints[1].inode, 21u);
  EXPECT_EQ(endpoints[1].localPort, 8080);
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 0);
  EXPECT_EQ(reader.DumpCalls(AF_INET6, IPPROTO_TCP), 0);
}

TEST(BothFamiliesDump, BrokenOneFallsBackToOneDumpPerFamily) {
  MemoryKernelReader reader;
  reader.QueueDump(AF_UNSPEC, IPPROTO_TCP, {0, SockDiagBuilder().Error(EINVAL).Bytes()});
  reader.QueueDump(AF_INET, IPPROTO_TCP,
                   {0, SockDiagBuilder().Socket(Entry(10, "127.0.0.1", 22, "0.0.0.0", 0, 5)).Done().Bytes()});
  reader.QueueDump(AF_INET6, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
  SocketOwnerResolver owners(reader);
  std::vector<platform::Ipv4Endpoint> endpoints;
  ASSERT_EQ(platform::EndpointSource(reader, owners).Gather(platform::EndpointProtocol::kTcp, &endpoints),
            platform::GatherStatus::kOk);
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(reader.DumpCalls(AF_INET, IPPROTO_TCP), 1);
}

TEST(BothFamiliesDump, RecordingsAskForOneFamilyAtATime) {
  auto inner = std::make_shared<MemoryKernelReader>();
  inner->QueueDump(AF_UNSPEC, IPPROTO_TCP, {0, SockDiagBuilder().Done().Bytes()});
  platform::RecordingKernelReader recording(inner, ::testing::TempDir() + "/both_families_recording");
  std::string reply;
  EXPECT_NE(recording.ReadSockDiagReply(AF_UNSPEC, IPPROTO_TCP, &reply), 0);
  EXPECT_EQ(inner->DumpCalls(AF_UNSPEC, IPPROTO_TCP), 0);
}

TEST(BothFamiliesDump, LiveKernelAnswersOrRefusesCleanly) {
  platform::ProcKernelReader live;
  std::string reply;
  int error = live.ReadSockDiagReply(AF_UNSPEC, IPPROTO_TCP, &reply);
  if (error != 0) GTEST_SKIP() << "the kernel refuses the older request: " << error;
  std::vector<platform::SocketEntry> entries;
  auto result = platform::ParseSockDiagReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &entries);
  EXPECT_NE(result.status, platform::SockDiagStatus::kTruncated);
  EXPECT_EQ(live.ReadSockDiagReply(AF_UNSPEC, IPPROTO_UDP, &reply), EAFNOSUPPORT);
}

}  // namespace
