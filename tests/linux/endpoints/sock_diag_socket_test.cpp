// The live socket-diagnostics dump of ProcKernelReader.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "loopback_sockets.h"
#include "platform/linux/kernel_reader.h"
#include "platform/linux/sock_diag_parser.h"
#include "sock_diag_builder.h"

namespace {

using endpoint_test::Fd;
using endpoint_test::Stack;
using platform::SocketEntry;

std::vector<SocketEntry> Dump(int family, int protocol) {
  std::string reply;
  EXPECT_EQ(platform::ProcKernelReader().ReadSockDiagReply(family, protocol, &reply), 0);
  std::vector<SocketEntry> entries;
  platform::SockDiagResult result =
      platform::ParseSockDiagReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), &entries);
  EXPECT_EQ(result.status, platform::SockDiagStatus::kComplete);
  return entries;
}

// Our socket by its local address and port; other processes may use the same
// port on other addresses.
const SocketEntry* Find(const std::vector<SocketEntry>& entries, std::array<uint8_t, 16> local, uint16_t port) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const SocketEntry& e) {
    return e.localPort == port && e.localAddr == local && e.remotePort == 0;
  });
  return it == entries.end() ? nullptr : &*it;
}

const std::array<uint8_t, 16> kLoopback4 = {127, 0, 0, 1};
const std::array<uint8_t, 16> kAny6 = {};

TEST(SockDiagSocket, DumpsOwnListenerWithItsInode) {
  std::string error;
  Fd listener = endpoint_test::TcpListener("127.0.0.1", 0, 4, Stack::kIpv4, &error);
  ASSERT_GE(listener.Get(), 0) << error;
  const std::vector<SocketEntry> entries = Dump(AF_INET, IPPROTO_TCP);
  const SocketEntry* entry = Find(entries, kLoopback4, endpoint_test::LocalPort(listener));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->family, AF_INET);
  EXPECT_EQ(entry->state, TCP_LISTEN);
  EXPECT_EQ(entry->localAddr[0], 127);
  EXPECT_NE(entry->inode, 0u);
}

// The kernel adds IPV6_V6ONLY to IPv6 sockets without being asked.
TEST(SockDiagSocket, Ipv6SocketsCarryV6only) {
  std::string error;
  Fd dual = endpoint_test::UdpSocket("::", 0, Stack::kDualStack, &error);
  Fd only = endpoint_test::UdpSocket("::", 0, Stack::kIpv6Only, &error);
  ASSERT_GE(dual.Get(), 0) << error;
  ASSERT_GE(only.Get(), 0) << error;
  const std::vector<SocketEntry> entries = Dump(AF_INET6, IPPROTO_UDP);
  const SocketEntry* dualEntry = Find(entries, kAny6, endpoint_test::LocalPort(dual));
  const SocketEntry* onlyEntry = Find(entries, kAny6, endpoint_test::LocalPort(only));
  ASSERT_NE(dualEntry, nullptr);
  ASSERT_NE(onlyEntry, nullptr);
  EXPECT_FALSE(dualEntry->v6only);
  EXPECT_TRUE(onlyEntry->v6only);
}

// A protocol the kernel has no diag handler for answers with a failed
// NLMSG_DONE; that is a refusal, so the tables can fall back to /proc/net.
TEST(SockDiagSocket, UnknownProtocolOrFamilyIsRefused) {
  std::string reply = "stale";
  EXPECT_NE(platform::ProcKernelReader().ReadSockDiagReply(AF_INET, 200, &reply), 0);
  EXPECT_TRUE(reply.empty());
  reply = "stale";
  EXPECT_NE(platform::ProcKernelReader().ReadSockDiagReply(77, IPPROTO_TCP, &reply), 0);
  EXPECT_TRUE(reply.empty());
}

// What the live dump does with each datagram it receives: read on, stop and
// hand the reply to the parser, or give up on a refused request with its errno.
TEST(SockDiagSocket, EachDatagramDecidesWhetherToReadOn) {
  using Step = platform::SockDiagFollower::Step;
  using endpoint_test::Entry;
  using endpoint_test::SockDiagBuilder;
  const SocketEntry socket = Entry(TCP_LISTEN, "127.0.0.1", 22, "0.0.0.0", 0, 8);
  // An NLMSG_ERROR whose code is INT_MIN: no errno can be made of it.
  std::string noErrno = SockDiagBuilder().Error(EPERM).Bytes();
  const int32_t intMin = INT_MIN;
  std::memcpy(&noErrno[sizeof(nlmsghdr)], &intMin, sizeof intMin);
  std::string cutOff = SockDiagBuilder().Socket(socket).Bytes();
  cutOff.resize(cutOff.size() - 8);

  struct Case {
    const char* what;
    std::vector<std::string> datagrams;
    std::vector<Step> steps;
    int refusal;
  };
  const Case cases[] = {
      {"dump over two datagrams",
       {SockDiagBuilder().Socket(socket).Socket(socket).Bytes(), SockDiagBuilder().Socket(socket).Done().Bytes()},
       {Step::kMore, Step::kEnded},
       0},
      {"empty dump", {SockDiagBuilder().Done().Bytes()}, {Step::kEnded}, 0},
      {"request refused", {SockDiagBuilder().Error(EPERM).Bytes()}, {Step::kRefused}, EPERM},
      {"no diag module", {SockDiagBuilder().Done(-ENOENT).Bytes()}, {Step::kRefused}, ENOENT},
      {"error code INT_MIN", {noErrno}, {Step::kRefused}, EPROTO},
      {"failed done INT_MIN", {SockDiagBuilder().Done(INT_MIN).Bytes()}, {Step::kRefused}, EPROTO},
      {"error after sockets is the parser's",
       {SockDiagBuilder().Socket(socket).Bytes(), SockDiagBuilder().Error(ENOMEM).Bytes()},
       {Step::kMore, Step::kEnded},
       0},
      {"message cut off", {cutOff}, {Step::kEnded}, 0},
  };
  for (const Case& c : cases) {
    platform::SockDiagFollower follower;
    std::vector<Step> steps;
    for (const std::string& datagram : c.datagrams) {
      steps.push_back(follower.Take(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()));
    }
    EXPECT_EQ(steps, c.steps) << c.what;
    EXPECT_EQ(follower.Refusal(), c.refusal) << c.what;
  }
}

}  // namespace
